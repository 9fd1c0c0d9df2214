#pragma once
// Keccak-256 as Ethereum uses it (the original padding, domain byte 0x01) — not SHA3-256.
#include <string_view>

#include "vey/vault/sha256.h"

namespace vey::vault {

Digest32 keccak256(std::string_view bytes);

}  // namespace vey::vault
