#include "vey/broker/consent_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vey/core/unicode.h"

namespace vey::broker {

namespace {

bool bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::vector<char32_t> code_points(std::string_view text) {
  if (auto decoded = decode_utf8(text)) return std::move(*decoded);
  // Not UTF-8 (the door refuses such lines, but this must never hide anything): ASCII as it is,
  // every other byte as U+FFFD.
  std::vector<char32_t> out;
  for (unsigned char b : text) out.push_back(b < 0x80 ? char32_t{b} : char32_t{0xFFFD});
  return out;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : code_points(text)) {
    if (c == U'\n' || c == U'\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || bidi_control(c)) {
      // Spelled out in ASCII: the control pictures are missing from many fixed-width fonts, and
      // a missing-glyph box would not say which character it stands for.
      char code[16];
      std::snprintf(code, sizeof code, "[U+%04X]", static_cast<unsigned>(c));
      out += code;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string size_summary(std::string_view text) {
  const std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  return std::to_string(lines) + (lines == 1 ? " line, " : " lines, ") + std::to_string(text.size()) +
         (text.size() == 1 ? " byte" : " bytes");
}

int consent_text_height(std::size_t lines) {
  const std::size_t h = std::min<std::size_t>(lines, 1000) * 16 + 24;
  return static_cast<int>(std::clamp<std::size_t>(h, 84, 186));
}

}  // namespace vey::broker
