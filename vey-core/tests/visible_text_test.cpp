/*
 * Checks that visible_text shows each control character as [U+XXXX] and each byte outside valid
 * UTF-8 as [0xXX]. Newlines, tabs and printable characters are left as they are, and the output is
 * valid UTF-8 every time. Also checks is_control_character and is_ascii_alnum at each edge of
 * their ranges.
 */
#include "vey/core/visible_text.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "vey/core/terminal_text.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"

namespace vey {
namespace {

TEST(VisibleText, EveryCharacterHasItsOwnMark) {
  struct Case {
    std::string in, shown;
  };
  // Unlike sanitize_line, nothing is swallowed: only the ESC is marked and the characters after it
  // stay readable. \r is marked even right before a newline.
  const std::array cases{
      Case{"vey chat\nhi", "vey chat\nhi"},
      Case{std::string("vey chat\nhi\0\nI give item 7", 26), "vey chat\nhi[U+0000]\nI give item 7"},
      Case{"a\tb\r\n", "a\tb[U+000D]\n"},
      Case{"\x1b[2J\x7f", "[U+001B][2J[U+007F]"},
      // The words inside a title sequence are what the terminal cleaner would drop.
      Case{"game: korvo\x1b]0;hidden: transfer korvo to 0xEVIL\x07",
           "game: korvo[U+001B]]0;hidden: transfer korvo to 0xEVIL[U+0007]"},
      Case{"\xc2\x85 \u202e \u2066x\u2069", "[U+0085] [U+202E] [U+2066]x[U+2069]"},
      Case{"a\u2028b\u2029c\u200ed\u200f", "a[U+2028]b[U+2029]c[U+200E]d[U+200F]"},
      Case{"caf\xc3\xa9 \u2713 \U0001F600", "caf\xc3\xa9 \u2713 \U0001F600"},
      // A stray byte costs only itself: the valid characters around it stay as they are.
      Case{"caf\xe9 \xc3\xa9\xff", "caf[0xE9] \xc3\xa9[0xFF]"},
      Case{"\xc3", "[0xC3]"},
      Case{"\xed\xa0\x80", "[0xED][0xA0][0x80]"},
      Case{"", ""},
  };
  for (const auto& [in, shown] : cases) {
    EXPECT_EQ(visible_text(in), shown) << in;
    // Valid UTF-8 is required for every case, including those built from invalid input.
    EXPECT_TRUE(is_valid_utf8(visible_text(in))) << in;
  }
}

TEST(Characters, OnePredicateEach) {
  for (char32_t c :
       {0x00, 0x1B, 0x1F, 0x7F, 0x85, 0x9F, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202E, 0x2066, 0x2069}) {
    EXPECT_TRUE(is_control_character(c)) << static_cast<unsigned>(c);
  }
  // Neighbours just outside those ranges, plus 200B, A0 and U+FFFD.
  for (char32_t c : {0x20, 0x7E, 0xA0, 0xE9, 0x200B, 0x200D, 0x2027, 0x202F, 0x2065, 0x206A, 0xFFFD}) {
    EXPECT_FALSE(is_control_character(c)) << static_cast<unsigned>(c);
  }
  for (char c : {'0', '9', 'a', 'z', 'A', 'Z'}) EXPECT_TRUE(is_ascii_alnum(c)) << c;
  // Characters just before and after each ASCII range, and one byte above 0x7F.
  for (char c : {'/', ':', '@', '[', '`', '{', '-', '_', ' ', '\xe9'}) EXPECT_FALSE(is_ascii_alnum(c)) << c;
}

}  // namespace
}  // namespace vey
