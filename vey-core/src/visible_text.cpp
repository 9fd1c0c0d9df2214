#include "vey/core/visible_text.h"

#include "vey/core/text.h"
#include "vey/core/unicode.h"

namespace vey {
namespace {

// Spelled out in ASCII: the control pictures are missing from many fixed-width fonts, and a
// missing-glyph box would not say which character it stands for.
void append_code(std::string& out, std::string_view prefix, char32_t value, int min_digits) {
  std::string digits;
  for (; value != 0 || static_cast<int>(digits.size()) < min_digits; value >>= 4) {
    digits.insert(digits.begin(), hex_digit_upper(static_cast<unsigned>(value & 0xF)));
  }
  out += '[';
  out += prefix;
  out += digits;
  out += ']';
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence_at(text, at, c);
    if (length == 0) {
      append_code(out, "0x", static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    if (c == U'\n' || c == U'\t') {
      out += static_cast<char>(c);
    } else if (is_control_character(c)) {
      append_code(out, "U+", c, 4);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace vey
