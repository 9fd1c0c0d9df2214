#pragma once
// The arithmetic behind the window kit: kept apart from the widgets so it can be checked
// without a display.
#include <cstddef>
#include <string>
#include <string_view>

namespace vey::ui {

// Every "@" doubled, so the toolkit shows the character instead of reading a symbol code.
std::string escape_symbols(std::string_view text);

// Lines in a message text (a trailing line feed ends the last line, it does not add one).
std::size_t line_count(std::string_view text);

// 17 pixels a line, at least 40 and at most 320.
int message_text_height(std::size_t lines);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where a window of `w` × `h` goes in `work`: centred across, a third of the way down the free
// height, never left of or above the work area. None (the window stays) when the work area has
// no size: returns `current`.
Rect placement(const Rect& work, const Rect& current);

}  // namespace vey::ui
