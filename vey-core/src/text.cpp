/*
 * ASCII-only helpers for trimming, case-insensitive comparison, splitting and hex conversion. Case
 * folding changes only A to Z, so a byte above 0x7F compares as itself. Hex decoding has two
 * layers: decode_hex_pairs returns a HexFault holding the fault kind and offset, and hex_decode
 * turns that fault into a message through fail.
 */
#include "vey/core/text.h"

namespace vey {

std::string_view trim(std::string_view text) {
  // These are the six characters the C locale's isspace accepts, listed here so the process locale
  // plays no part.
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = text.find_first_not_of(kSpace);
  // Blank or empty input gives an empty view; any other result points into the caller's text,
  // which must outlive it.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

static char lower_ascii(char c) {
  // 32 is the distance from 'A' to 'a' in ASCII.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Folding never changes length, so different sizes can never compare equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // Every separator ends a part. So "a,,b" gives "a", "", "b"; an empty text gives one empty
    // part; and a trailing separator gives a trailing empty part.
    auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, which is_hex_digit and decode_hex_pairs test for.
  return -1;
}

bool is_hex_digit(char c) {
  return hex_value(c) >= 0;
}

char hex_digit_lower(unsigned value) {
  // Only the low four bits index the table, so 0x1A gives 'a' as well.
  return "0123456789abcdef"[value & 15];
}
char hex_digit_upper(unsigned value) {
  return "0123456789ABCDEF"[value & 15];
}

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first, so 0xAB becomes "ab"; the second call relies on the mask in
    // hex_digit_lower to keep only the low nibble.
    out.push_back(hex_digit_lower(b >> 4));
    out.push_back(hex_digit_lower(b));
  }
  return out;
}

std::expected<std::string, HexFault> decode_hex_pairs(std::string_view hex) {
  // Odd length is reported before any digit is examined, with offset 0.
  if (hex.size() % 2 != 0) return std::unexpected(HexFault{true, 0});
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_value(hex[i]);
    const int lo = hex_value(hex[i + 1]);
    // at is the offset of the pair's first digit, so "00ffzz" fails at 4.
    if (hi < 0 || lo < 0) return std::unexpected(HexFault{false, i});
    // "AB" gives 10 * 16 + 11 = 171, stored as the byte 0xAB.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

Result<std::string> hex_decode(std::string_view hex) {
  auto bytes = decode_hex_pairs(hex);
  // Only the two fault kinds become different messages; the offset is not carried into the text.
  if (!bytes) return fail(bytes.error().odd_length ? "odd number of hex digits" : "not a hex digit");
  return std::move(*bytes);
}

}  // namespace vey
