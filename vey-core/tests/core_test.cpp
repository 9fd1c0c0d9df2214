#include <sys/stat.h>

#include <array>
#include <map>

#include <gtest/gtest.h>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/paths.h"
#include "vey/core/random.h"
#include "vey/core/text.h"
#include "vey/testing/sandbox.h"

namespace vey {
namespace {

TEST(Paths, XdgRules) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string data, state;
  };
  const std::array cases{
      Case{{}, ".", "."},
      Case{{{"HOME", ""}}, ".", "."},
      Case{{{"HOME", "/h"}}, "/h/.local/share", "/h/.local/state"},
      Case{{{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}, "/d", "/h/.local/state"},
      Case{{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "/s"}}, "/h/.local/share", "/s"},
  };
  for (const auto& [vars, data, state] : cases) {
    auto env = Environment::fixed(vars);
    EXPECT_EQ(data_home(env).string(), data);
    EXPECT_EQ(state_home(env).string(), state);
  }
}

TEST(Files, AtomicReplaceAndExclusiveCreate) {
  testing::Sandbox box;
  auto p = box.path("a/b/file.json");
  ASSERT_TRUE(make_dirs(p.parent_path()));
  ASSERT_TRUE(write_file_atomic(p, "one"));
  ASSERT_TRUE(write_file_atomic(p, "two"));
  EXPECT_EQ(*read_file(p), "two");
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.parent_path()), {}), 1);

  auto secret = box.path("secret");
  ASSERT_TRUE(create_file_exclusive(secret, "k"));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(create_file_exclusive(secret, "other"));
  EXPECT_EQ(*read_file(secret), "k");

  EXPECT_FALSE(read_file(box.path("missing")));
  EXPECT_FALSE(read_file(p, 2));
}

TEST(Text, Helpers) {
  EXPECT_EQ(trim("  a b \n"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(starts_with_ignoring_case("VEY://x", "vey://"));
  EXPECT_FALSE(starts_with_ignoring_case("ve", "vey://"));
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(hex_encode("\x01\xab"), "01ab");
  EXPECT_EQ(*hex_decode("01AB"), "\x01\xab");
  EXPECT_FALSE(hex_decode("0g"));
  EXPECT_FALSE(hex_decode("abc"));
}

TEST(Random, AlnumIsAlnum) {
  auto r = random_alnum(64);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 64u);
  for (char c : *r) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

TEST(JsonText, SortedPrettyAndCompact) {
  auto j = parse_json(R"({"b":1,"a":[true,null]})");
  ASSERT_TRUE(j);
  EXPECT_EQ(compact_json(*j), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(pretty_json(*j), "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}");
  EXPECT_FALSE(parse_json("{"));
}

TEST(JsonText, BigIntegersKeepTheirTextOnRequest) {
  const std::string text = R"({"n":123456789012345678901234567890,"m":-98765432109876543210987,"f":1.5e3,"i":7})";
  auto kept = parse_json(text, BigIntegers::as_text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(big_integer_text((*kept)["n"]), "123456789012345678901234567890");
  EXPECT_EQ(big_integer_text((*kept)["m"]), "-98765432109876543210987");
  EXPECT_TRUE((*kept)["f"].is_number_float());
  EXPECT_EQ((*kept)["i"], 7);
  EXPECT_EQ(big_integers_as_floats(*kept), *parse_json(text));
  EXPECT_TRUE(parse_json(text)->at("n").is_number_float());
}

TEST(JsonText, NestingIsCapped) {
  const auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += (i % 2 ? R"({"a":)" : "[");
    text += "null";  // the innermost member needs a value
    for (std::size_t i = levels; i-- > 0;) text += (i % 2 ? "}" : "]");
    return text;
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)));
  for (std::size_t levels : {kMaxJsonDepth + 1, std::size_t{100'000}}) {
    auto j = parse_json(nested(levels));
    ASSERT_FALSE(j) << levels;
    EXPECT_EQ(j.error(), "nested deeper than 128 levels");
  }
}

}  // namespace
}  // namespace vey
