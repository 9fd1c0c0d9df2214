// The quick reader must give exactly the library's events for what it reads, and give up on
// everything else — never accept a text the library refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vey/core/json_plain.h"
#include "vey/core/json_text.h"

namespace vey {
namespace {

std::optional<Json> quick_tree(std::string_view text) {
  Json out;
  nlohmann::detail::json_sax_dom_parser<Json> dom(out, true);
  if (!read_plain_json(text, dom)) return std::nullopt;
  return out;
}

TEST(PlainJson, ReadsWhatTheLibraryReadsTheSameWay) {
  const std::vector<std::string> texts = {
      R"({"a":[1,-2,0,-0,18446744073709551615,-9223372036854775808],"b":{"c":null,"d":true,"e":false}})",
      " \t\r\n[ ] ",
      "{}",
      R"("plain")",
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007f\u00e9\u2028\ud83d\ude00","\uD834\uDD1E"])",
      "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"]",
      R"({"":{"":[[[]]]}})",
      "[" + std::string(127, '[') + std::string(127, ']') + "]",
  };
  for (const std::string& text : texts) {
    auto quick = quick_tree(text);
    ASSERT_TRUE(quick) << text;
    EXPECT_EQ(*quick, *parse_json(text)) << text;
  }
}

TEST(PlainJson, GivesUpOnWhatItDoesNotDecide) {
  const std::vector<std::string> texts = {
      // Errors of every kind the library has a sentence for.
      "",
      " ",
      "{",
      "[1,]",
      "[,1]",
      R"({"a"})",
      R"({"a":1,})",
      R"({a:1})",
      "[1 2]",
      "[1]x",
      "[1],",
      "nul",
      "tru",
      "[01]",
      "[-]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"\\uZZZZ\"]",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"a\nb\"]",
      "[\"\x01\"]",
      "[\"unterminated]",
      "[\"\xc0\xaf\"]",
      "[\"\xe0\x80\xaf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xff\"]",
      "[\"\xc3\"]",
      "[\"\xe2\x82\"]",
      "// c\n1",
      "[1]/**/",
      // What the library reads but hands over differently or checks itself: fractions, exponents,
      // integers past 64 bits, a byte order mark, nesting past the limit.
      "[1.5]",
      "[1e5]",
      "[1E-2]",
      "[18446744073709551616]",
      "[-9223372036854775809]",
      "\xef\xbb\xbf[1]",
      std::string(129, '[') + std::string(129, ']'),
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(quick_tree(text)) << text;
  }
}

}  // namespace
}  // namespace vey
