#pragma once
// The arithmetic behind the window kit: kept apart from the widgets so it can be checked
// without a display.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vey::ui {

// Every "@" doubled, so the toolkit shows the character instead of reading a symbol code.
std::string escape_symbols(std::string_view text);

// Lines in a message text (a trailing line feed ends the last line, it does not add one).
std::size_t line_count(std::string_view text);

// 17 pixels a line, at least 40 and at most 320.
int message_text_height(std::size_t lines);

// The width of a text as drawn, in pixels.
using Measure = std::function<int(std::string_view)>;

// The lines of `text` at most `width` wide: broken at its own line feeds, then at the last space
// that fits (the spaces at a break are dropped), and inside a word only when the word alone is
// wider, never inside a UTF-8 character. Every line holds at least one character; an empty line
// stays. The text is expected to be valid UTF-8 (cleaned first).
std::vector<std::string> wrap_lines(std::string_view text, int width, const Measure& measure);

// The text itself when it fits `width`; else its longest start (whole characters, trailing
// spaces dropped) that fits with "…" after it.
std::string elide(std::string_view text, int width, const Measure& measure);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where a window of `w` × `h` goes in `work`: centred across, a third of the way down the free
// height, never left of or above the work area. None (the window stays) when the work area has
// no size: returns `current`.
Rect placement(const Rect& work, const Rect& current);

}  // namespace vey::ui
