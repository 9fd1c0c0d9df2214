#pragma once
// Text bound for a terminal: columns counted in characters rather than bytes, and the cleaning
// that every text someone else wrote (names, shard fields, messages, replies) gets before it is
// printed. --json output is never cleaned: JSON escapes it.
#include <cstddef>
#include <string>
#include <string_view>

namespace vey {

std::size_t char_count(std::string_view text);
std::string pad_right(std::string_view text, std::size_t width);  // left-aligned
std::string pad_left(std::string_view text, std::size_t width);   // right-aligned
// At most `n` characters (Unicode scalar values): longer text keeps its first n − 1 characters
// and "…". n = 0 leaves the text unchanged.
std::string truncate_chars(std::string_view text, std::size_t n);

// One safe terminal line: TAB becomes a space; an ESC becomes "·" and the CSI or OSC sequence it
// starts is dropped; every other control character (`is_control_character`: C0 with newlines,
// DEL, C1, the line and paragraph separators and the bidirectional controls) becomes "·". Bytes
// that are not UTF-8 are shown as U+FFFD. Not for a text about to be signed: a dropped sequence
// can carry words (see visible_text.h).
std::string sanitize_line(std::string_view text);
// The same cleaning for a text whose line breaks are meant (a message to approve, an error with a
// hint under it): each line between "\n" is cleaned on its own and the breaks are kept.
std::string sanitize_lines(std::string_view text);

}  // namespace vey
