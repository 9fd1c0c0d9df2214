/*
 * Wraps the core hex decoder so that keystore and signature fields fail with this module's own
 * error words.
 */
#include "hex_field.h"

#include "vey/core/text.h"

namespace vey::vault {
Result<std::string> decode_hex_pairs(std::string_view hex) {
  auto bytes = vey::decode_hex_pairs(hex);
  if (!bytes) return fail(bytes.error().odd_length ? "odd-length hex" : "invalid digit found in string");
  return std::move(*bytes);
}

Result<std::string> decode_hex_field(std::string_view hex) {
  // Only a lower-case prefix is removed, and only once.
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  return decode_hex_pairs(hex);
}

}  // namespace vey::vault
