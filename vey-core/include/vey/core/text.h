#pragma once
// Small text helpers. "ASCII" ones deliberately ignore every other letter.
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

std::string hex_encode(std::string_view bytes);  // lower case
// Even-length hex, either case, no prefix.
Result<std::string> hex_decode(std::string_view hex);

}  // namespace vey
