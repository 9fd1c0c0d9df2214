#pragma once
// Fixed-width columns for terminal tables, counted in characters rather than bytes, and the
// cleaning that untrusted text (shard names, maps, addresses) gets before it reaches them.
#include <cstddef>
#include <string>
#include <string_view>

namespace vey::launcher {

std::size_t char_count(std::string_view text);
std::string pad_right(std::string_view text, std::size_t width);  // left-aligned
std::string pad_left(std::string_view text, std::size_t width);   // right-aligned
// At most `width` characters: longer text keeps its first width − 1 characters and "…".
std::string cut(std::string_view text, std::size_t width);

// One safe terminal line: tabs become spaces; escape sequences, other control characters and the
// bidirectional controls become "·".
std::string terminal_line(std::string_view text);

}  // namespace vey::launcher
