#pragma once
// Bech32 (BIP-173) for the hive's key texts: nsec1… and npub1….
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::hive {

struct Bech32Data {
  std::string hrp;    // lower case
  std::string bytes;  // the payload, regrouped from 5-bit to 8-bit values
};

// Lower-case bech32 of `bytes` under `hrp`.
std::string bech32_encode(std::string_view hrp, std::string_view bytes);

// Either case (not mixed); the checksum must hold and the padding must be zero bits. Errors are
// short phrases ("bad checksum", "mixed case", …).
Result<Bech32Data> bech32_decode(std::string_view text);

}  // namespace vey::hive
