#pragma once
// Small text helpers. "ASCII" ones deliberately ignore every other letter.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/result.h"

namespace vey {

std::string_view trim(std::string_view text);  // spaces, tabs, CR, LF, VT, FF
std::string to_lower_ascii(std::string_view text);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
bool equals_ignoring_case(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view text, char separator);

// 0-9, a-z and A-Z.
bool is_ascii_alnum(char c);

// Hex digits, either case: the value 0-15, or -1 for any other character.
int hex_value(char c);
bool is_hex_digit(char c);
// The digit for a value 0-15.
char hex_digit_lower(unsigned value);
char hex_digit_upper(unsigned value);

std::string hex_encode(std::string_view bytes);  // lower case

// Why pairs of hex digits did not decode: an odd count, or the pair starting at byte `at` is not
// two digits. Each caller words it as its own format requires.
struct HexFault {
  bool odd_length = false;
  std::size_t at = 0;
};
// Even-length hex, either case, no prefix.
std::expected<std::string, HexFault> decode_hex_pairs(std::string_view hex);
// The same with the words "odd number of hex digits" / "not a hex digit".
Result<std::string> hex_decode(std::string_view hex);

}  // namespace vey
