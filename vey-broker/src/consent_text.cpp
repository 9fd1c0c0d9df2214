/*
 * Sizes the text a consent window shows: a count summary and a pixel height for its text area.
 */
#include "vey/broker/consent_text.h"

#include <algorithm>

namespace vey::broker {

std::string size_summary(std::string_view text) {
  // Newlines plus one, so "" reads "1 line, 0 bytes".
  const std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  return std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") + std::to_string(text.size()) +
         (text.size() == 1 ? " byte" : " bytes");
}

int consent_text_height(std::size_t lines) {
  // 16 px per line plus 24, kept within 84..186: 1 line gives 84, 10 give 184.
  const std::size_t h = std::min<std::size_t>(lines, 1000) * 16 + 24;
  return static_cast<int>(std::clamp<std::size_t>(h, 84, 186));
}

}  // namespace vey::broker
