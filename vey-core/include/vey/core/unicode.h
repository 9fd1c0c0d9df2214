#pragma once
// UTF-8 and Unicode character classes: the one place that steps through UTF-8 bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vey {

// The length (1–4) of the well-formed UTF-8 sequence at byte `at`, its code point stored in `cp`;
// 0 when the bytes there are not one (a stray byte, cut short, overlong, a surrogate, past U+10FFFF).
std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& cp);
// The character at byte `at`: its whole sequence when well-formed, else that single byte.
std::string_view utf8_character_at(std::string_view text, std::size_t at);
// Byte offset where character number `n` (from 0) starts, counting every byte that is not a
// continuation byte as a start; the text's size when it has no more characters than n.
std::size_t utf8_offset_of_char(std::string_view text, std::size_t n);

bool is_valid_utf8(std::string_view text);
// Decodes UTF-8 into code points; none when the text is not valid UTF-8.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);
// The code points of the text; when it is not UTF-8, one per byte instead (U+FFFD for every byte
// past ASCII), so checks still see each ASCII space and control byte.
std::vector<char32_t> code_points_or_bytes(std::string_view text);
// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string valid_utf8_or_replaced(std::string_view text);
// Appends one code point to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Characters that are not text but act on it: the C0 controls U+0000–U+001F, DEL, the C1
// controls U+0080–U+009F, the line and paragraph separators U+2028 and U+2029, and the
// bidirectional controls (the marks U+200E and U+200F, the embeddings and overrides
// U+202A–U+202E, the isolates U+2066–U+2069), which reorder what a reader sees.
bool is_control_character(char32_t c);
// Unicode letters and digits (not only ASCII).
bool is_unicode_alnum(char32_t c);
// Unicode white space (the White_Space property): TAB to CR, space, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t c);

}  // namespace vey
