// Bech32 texts (npub1…, nsec1…): whatever decodes encodes back to the same text in lower case,
// and a voice key's own texts decode to its bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "bech32.h"
#include "fuzz_input.h"
#include "vey/core/text.h"
#include "vey/hive/voice_key.h"

namespace {

using vey::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey::hive;
  const std::string_view text = vey::fuzz::bytes_of(data, size);
  auto decoded = bech32_decode(text);
  if (!decoded) {
    vey::fuzz::print(decoded.error());
    return 0;
  }
  check(bech32_encode(decoded->hrp, decoded->bytes) == vey::to_lower_ascii(text));

  // A 32-byte secret read as a key: its nsec is the same text, its npub decodes to 32 bytes.
  if (decoded->hrp == "nsec" && decoded->bytes.size() == 32) {
    if (auto key = VoiceKey::from_secret(decoded->bytes)) {
      check(key->nsec() == vey::to_lower_ascii(text));
      auto npub = bech32_decode(key->npub());
      check(npub && npub->hrp == "npub" && npub->bytes.size() == 32);
    }
  }
  return 0;
}
