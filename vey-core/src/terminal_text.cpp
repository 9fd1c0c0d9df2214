/*
 * Prepares text for a terminal by counting, padding and truncating in characters rather than
 * bytes, and by replacing control characters and escape sequences with a middle dot.
 * sanitize_lines splits the text at newlines and hands each piece to sanitize_line. sanitize_line
 * decodes with code_points_or_bytes, so invalid UTF-8 arrives as one U+FFFD per non-ASCII byte
 * instead of failing.
 */
#include "vey/core/terminal_text.h"

#include "vey/core/unicode.h"

namespace vey {
namespace {

// The middle dot U+00B7, written as UTF-8, that replaces each removed control character or whole
// escape sequence.
constexpr std::string_view kDot = "\u00b7";

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx), so "a—é" (1 + 3 + 2 bytes)
  // counts 3. Nothing is validated, and every lead or stray non-continuation byte counts one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  // Width is in characters as char_count gives them, so "é" padded to 3 gets two spaces though it
  // is two bytes. A text already at or past the width comes back unchanged and is never cut.
  if (auto n = char_count(text); n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  auto n = char_count(text);
  return (n < width ? std::string(width - n, ' ') : std::string()) + std::string(text);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const auto points = code_points_or_bytes(text);
  // n == 0 returns the text whole. A longer text keeps n - 1 code points plus the ellipsis, so
  // "héllo wörld" with n 5 becomes "héll…".
  if (points.size() <= n || n == 0) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i + 1 < n; ++i) append_utf8(out, points[i]);
  return out + "\u2026";
}

std::string sanitize_line(std::string_view text) {
  const std::vector<char32_t> points = code_points_or_bytes(text);
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i];
    if (c == '\t') {
      out += ' ';
    } else if (c == 0x1B) {
      out += kDot;
      // A lone ESC at the end of the line still leaves its dot.
      if (i + 1 >= points.size()) break;
      char32_t next = points[++i];
      if (next == '[') {
        while (i + 1 < points.size() && !(points[i + 1] >= 0x40 && points[i + 1] <= 0x7E)) ++i;
        ++i;  // the final character
      } else if (next == ']') {
        while (i + 1 < points.size()) {
          ++i;
          if (points[i] == 0x07) break;
          if (points[i] == 0x1B && i + 1 < points.size() && points[i + 1] == '\\') {
            ++i;
            break;
          }
        }
      }
    } else if (is_control_character(c)) {
      out += kDot;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string sanitize_lines(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    auto end = text.find('\n', start);
    // A length of npos takes the rest of the text. A trailing newline yields a final empty piece,
    // so "\n" stays "\n"; a "\r" before a newline becomes a dot.
    out += sanitize_line(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace vey
