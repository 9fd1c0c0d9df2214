#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vey {

// Decodes UTF-8 into code points; none when the text is not valid UTF-8.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);
// Appends one code point to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Unicode letters and digits (not only ASCII).
bool is_unicode_alnum(char32_t c);

}  // namespace vey
