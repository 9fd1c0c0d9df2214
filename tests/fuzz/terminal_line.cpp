// The terminal line cleaner: what it returns is UTF-8 with no control character (C0, DEL, C1) and
// no bidirectional control, and every input character is accounted for: without an escape, one
// character out for each character in; with escapes, never more out than in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "vey/core/terminal_text.h"
#include "vey/core/unicode.h"

namespace {

using vey::fuzz::check;

bool hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The cleaned text's characters, each one shown.
std::size_t shown_characters(const std::string& cleaned, bool line_feeds) {
  const auto points = vey::decode_utf8(cleaned);
  check(points.has_value());
  for (char32_t c : *points) check(!hidden(c) || (line_feeds && c == U'\n'));
  return points->size();
}

void check_line(std::string_view line) {
  const std::size_t in = vey::code_points_or_bytes(line).size();
  const std::size_t out = shown_characters(vey::sanitize_line(line), false);
  if (line.find('\x1b') == std::string_view::npos) {
    check(out == in);
  } else {
    check(out <= in && out >= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  check_line(input);

  // Lines cleaned one by one, their breaks kept.
  const std::string lines = vey::sanitize_lines(input);
  shown_characters(lines, true);
  std::size_t breaks = 0;
  for (char c : input) breaks += c == '\n';
  std::size_t kept = 0;
  for (char c : lines) kept += c == '\n';
  check(kept == breaks);
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = input.find('\n', start);
    check_line(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // Columns: a truncated line is never wider than asked.
  const std::string cleaned = vey::sanitize_line(input);
  for (std::size_t n : {1u, 8u, 40u}) check(vey::char_count(vey::truncate_chars(cleaned, n)) <= n);
  check(vey::char_count(vey::pad_right(cleaned, 30)) >= 30);
  return 0;
}
