/*
 * Decodes and encodes UTF-8 and classifies code points. utf8_sequence_at is the single decoder the
 * others step with: it returns the length of an accepted sequence at a byte offset, or 0. Each
 * wrapper chooses what a 0 means. is_valid_utf8 and decode_utf8 fail; utf8_character_at and
 * valid_utf8_or_replaced take one byte and move on; code_points_or_bytes falls back to a per-byte
 * view. append_utf8 writes code points back as bytes, and the predicates decide which characters
 * other code marks or replaces.
 */
#include "vey/core/unicode.h"

#include <locale.h>
#include <wctype.h>

#include "vey/core/text.h"

namespace vey {

std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& cp) {
  // 0 is the only failure signal. cp is meaningful only when the result is non-zero, since a later
  // failure can leave it partly written.
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t extra;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07;
  } else {
    // A continuation byte (10xxxxxx) or a lead of 0xF8 and above cannot start a sequence.
    return 0;
  }
  // The lead needs extra bytes after it. "\xE2\x82" has 2 bytes from 0 but needs 3, so it fails as
  // cut short.
  if (text.size() - at <= extra) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For é, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms: C0 80 decodes to 0, but two bytes must give at least 0x80. Also
  // rejects values past U+10FFFF and surrogates, so ED A0 80 fails.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return extra + 1;
}

std::string_view utf8_character_at(std::string_view text, std::size_t at) {
  char32_t cp = 0;
  const std::size_t length = utf8_sequence_at(text, at, cp);
  // A position that does not decode still yields one byte, so a caller stepping by the view's size
  // always advances.
  return text.substr(at, length == 0 ? 1 : length);
}

std::size_t utf8_offset_of_char(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts lead and stray bytes without validating, as char_count does. An n past the last
    // character gives text.size().
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return i;
    ++seen;
  }
  return text.size();
}

bool is_valid_utf8(std::string_view text) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_at(text, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_at(text, i, cp);
    if (length == 0) return std::nullopt;
    out.push_back(cp);
    i += length;
  }
  return out;
}

std::vector<char32_t> code_points_or_bytes(std::string_view text) {
  // Valid text becomes its code points. Otherwise every byte stands alone: ASCII as itself and any
  // other byte as U+FFFD. So one bad byte also turns each valid multi-byte character in the text
  // into several U+FFFD.
  if (auto points = decode_utf8(text)) return std::move(*points);
  std::vector<char32_t> bytes;
  bytes.reserve(text.size());
  for (unsigned char c : text) bytes.push_back(c < 0x80 ? char32_t{c} : char32_t{0xFFFD});
  return bytes;
}

std::string valid_utf8_or_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_at(text, i, cp);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// The byte count follows the value: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_control_character(char32_t c) {
  // C0 and C1 controls, DEL, the left-to-right and right-to-left marks, the line and paragraph
  // separators, and the embedding, override and isolate characters. Zero-width space 200B and
  // joiner 200D are not included.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_unicode_alnum(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  // glibc's C.UTF-8 locale classifies the whole of Unicode, whatever locale the process runs in.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // The locale is created once; if that fails, every non-ASCII character answers false.
  if (utf8 == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

bool is_unicode_white_space(char32_t c) {
  // Tab through carriage return, space, NEL, no-break space and the Unicode space separators.
  // Zero-width space 200B is not counted.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vey
