#include "hex_field.h"

namespace vey::vault {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> decode_hex_pairs(std::string_view hex) {
  if (hex.size() % 2 != 0) return fail("odd-length hex");
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit_value(hex[i]);
    int lo = digit_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail("invalid digit found in string");
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

Result<std::string> decode_hex_field(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  return decode_hex_pairs(hex);
}

}  // namespace vey::vault
