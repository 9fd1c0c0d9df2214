#include "vey/ui/kit_layout.h"

#include <algorithm>

namespace vey::ui {

std::string escape_symbols(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

std::size_t line_count(std::string_view text) {
  if (text.empty()) return 1;
  std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  if (text.back() == '\n') --lines;
  return lines;
}

int message_text_height(std::size_t lines) {
  const std::size_t h = std::min<std::size_t>(lines, 1000) * 17;
  return static_cast<int>(std::clamp<std::size_t>(h, 40, 320));
}

Rect placement(const Rect& work, const Rect& current) {
  if (work.w <= 0 || work.h <= 0) return current;
  Rect r = current;
  r.x = std::max(work.x, work.x + (work.w - current.w) / 2);
  r.y = std::max(work.y, work.y + (work.h - current.h) / 3);
  return r;
}

}  // namespace vey::ui
