/*
 * Checks three things: sanitize_line turns each escape sequence and control character into one
 * middle dot while passing printable Unicode through; sanitize_lines keeps only the newlines; and
 * truncation and padding count characters rather than bytes.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "vey/core/terminal_text.h"

namespace vey {
namespace {

TEST(TerminalText, SanitizeLine) {
  struct Case {
    std::string in, out;
  };
  const std::array cases{
      Case{"plain words", "plain words"},
      Case{"a\tb", "a b"},
      Case{"\x1b]0;owned\x07\x1b[2JName", "\u00b7\u00b7Name"},
      Case{"x\x1b]2;t\x1b\\y", "x\u00b7y"},
      Case{"up\x1b[1A\x1b[2Kover", "up\u00b7\u00b7over"},
      Case{"end\x1b", "end\u00b7"},
      Case{"\x1b(B", "\u00b7B"},
      Case{"line\r\nnext\x7f", "line\u00b7\u00b7next\u00b7"},
      Case{"c1\xc2\x9bx", "c1\u00b7x"},
      Case{"rtl\u202egnp.exe\u2066", "rtl\u00b7gnp.exe\u00b7"},
      Case{"a\u2028b\u2029c\u200ed\u200f", "a\u00b7b\u00b7c\u00b7d\u00b7"},
      Case{"caf\u00e9 \u2713", "caf\u00e9 \u2713"},
      Case{"bad\xff", "bad\ufffd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_line(in), out) << in;
}

TEST(TerminalText, SanitizeLinesKeepsOnlyLineBreaks) {
  // The \r before a newline and the override at the start of the last line become dots.
  EXPECT_EQ(sanitize_lines("one\x1b[2J\ntwo\r\n\u202ethree"), "one\u00b7\ntwo\u00b7\n\u00b7three");
  EXPECT_EQ(sanitize_lines("\n"), "\n");
}

TEST(TerminalText, TruncateAndPadByCharacters) {
  EXPECT_EQ(truncate_chars("héllo", 5), "héllo");
  // Five characters including the ellipsis, though é takes two bytes.
  EXPECT_EQ(truncate_chars("héllo wörld", 5), "héll…");
  EXPECT_EQ(truncate_chars("abc", 0), "abc");
  EXPECT_EQ(pad_right("é", 3), "é  ");
  EXPECT_EQ(pad_left("—", 3), "  —");
  EXPECT_EQ(char_count("a—é"), 3u);
}

}  // namespace
}  // namespace vey
