/*
 * Unit tests for the core library: XDG directory rules, atomic and exclusive file writes,
 * descriptor and block reading, text and Unicode helpers, random strings, and the JSON reader's
 * options, limits and strict member readers. Each file test builds its own testing::Sandbox and
 * names paths through box.path. The directory-entry counts below expect the sandbox to hold only
 * what that test wrote.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/paths.h"
#include "vey/core/random.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/testing/sandbox.h"

namespace vey {
namespace {

TEST(Paths, XdgRules) {
  // Each case lists the environment variables to set, then the expected data and state homes.
  struct Case {
    std::map<std::string, std::string> vars;
    std::string data, state;
  };
  // No HOME, or an empty one, falls back to ".". An XDG variable overrides only its own directory,
  // and an empty XDG value counts as unset.
  const std::array cases{
      Case{{}, ".", "."},
      Case{{{"HOME", ""}}, ".", "."},
      Case{{{"HOME", "/h"}}, "/h/.local/share", "/h/.local/state"},
      Case{{{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}, "/d", "/h/.local/state"},
      Case{{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "/s"}}, "/h/.local/share", "/s"},
  };
  for (const auto& [vars, data, state] : cases) {
    // The first case expects "." with no variables, which relies on the fixed environment seeing
    // only the given map.
    auto env = Environment::fixed(vars);
    EXPECT_EQ(data_home(env).string(), data);
    EXPECT_EQ(state_home(env).string(), state);
  }
}

TEST(Files, AtomicReplaceAndExclusiveCreate) {
  testing::Sandbox box;
  auto p = box.path("a/b/file.json");
  // Neither a nor b exists yet, so make_dirs has to create both levels.
  ASSERT_TRUE(make_dirs(p.parent_path()));
  ASSERT_TRUE(write_file_atomic(p, "one"));
  // The second write must replace content that already exists.
  ASSERT_TRUE(write_file_atomic(p, "two"));
  EXPECT_EQ(*read_file(p), "two");
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.parent_path()), {}), 1);

  auto secret = box.path("secret");
  ASSERT_TRUE(create_file_exclusive(secret, "k"));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  // The exclusively created file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second exclusive create on an existing name fails and leaves the first content in place.
  EXPECT_FALSE(create_file_exclusive(secret, "other"));
  EXPECT_EQ(*read_file(secret), "k");

  EXPECT_FALSE(read_file(box.path("missing")));
  EXPECT_FALSE(read_file(p, 2));
}

TEST(Files, AtomicReplaceInPieces) {
  testing::Sandbox box;
  auto p = box.path("cache");
  // pieces builds a filler that passes each string to the sink in order and returns the sink's
  // first error. The empty piece checks that writing nothing in the middle changes nothing.
  auto pieces = [](std::vector<std::string> parts) {
    return [parts](const PieceSink& sink) -> Status {
      for (const std::string& part : parts) {
        if (auto ok = sink(part); !ok) return ok;
      }
      return {};
    };
  };
  // Both flush modes must give the same content; the second pass replaces the file the first one
  // wrote.
  for (Flush flush : {Flush::kBeforeRename, Flush::kSkip}) {
    ASSERT_TRUE(write_file_atomic_in_pieces(p, pieces({"head\n", "", "a b\n"}), 0600, flush));
    EXPECT_EQ(*read_file(p), "head\na b\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mode passed in the call is the mode the file ends up with.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The filler's error abandons the new content: the old file stays, no temporary file is left.
  auto broken = [](const PieceSink& sink) -> Status {
    if (auto ok = sink("half"); !ok) return ok;
    return fail("out of entries");
  };
  EXPECT_EQ(write_file_atomic_in_pieces(p, broken, 0600, Flush::kSkip).error(), "out of entries");
  EXPECT_EQ(*read_file(p), "head\na b\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.path("")), {}), 1);
  // The two-argument call uses the default mode and flush. A missing parent is not created, and
  // the error is exactly errno_text(ENOENT).
  EXPECT_EQ(write_file_atomic_in_pieces(box.path("missing/dir/f"), pieces({"x"})).error(), errno_text(ENOENT));
}

TEST(Files, DescriptorsBlocksAndPathErrors) {
  testing::Sandbox box;
  auto p = box.path("blocks");
  {
    // O_EXCL makes the open fail if the name exists; the sandbox path is new.
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_all(fd.get(), "abcdefg"));
    Fd moved(std::move(fd));
    // Moving leaves the source empty, and an empty Fd converts to false.
    EXPECT_FALSE(fd);
    EXPECT_TRUE(moved.close());
    // A successful close also leaves the Fd empty.
    EXPECT_FALSE(moved);
  }
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::vector<std::string> blocks;
  auto keep = [&](std::string_view block) -> Status {
    blocks.emplace_back(block);
    return {};
  };
  // From offset 2 in blocks of 3, "abcdefg" yields "cde" and then the short tail "fg".
  ASSERT_TRUE(read_blocks_at(fd.get(), 2, keep, 3));
  EXPECT_EQ(blocks, (std::vector<std::string>{"cde", "fg"}));
  blocks.clear();
  // pread left the position at the start; a sink's error stops the read and comes back as it was.
  auto stop = read_blocks(
      fd.get(),
      [&](std::string_view block) -> Status {
        blocks.emplace_back(block);
        return fail("enough");
      },
      4);
  // The sink stops the read after the first 4-byte block.
  EXPECT_EQ(stop.error(), "enough");
  EXPECT_EQ(blocks, (std::vector<std::string>{"abcd"}));
  EXPECT_FALSE(write_all(fd.get(), "x"));  // read-only

  // path_error puts the path and a colon before either an errno's text or a given sentence.
  EXPECT_EQ(path_error("/a/b", ENOENT), "/a/b: " + errno_text(ENOENT));
  EXPECT_EQ(path_error(std::filesystem::path("c d"), "larger than 2 bytes"), "c d: larger than 2 bytes");
}

TEST(Text, Helpers) {
  EXPECT_EQ(trim("  a b \n"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(starts_with_ignoring_case("VEY://x", "vey://"));
  EXPECT_FALSE(starts_with_ignoring_case("ve", "vey://"));
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(hex_encode("\x01\xab"), "01ab");
  // Decoding accepts upper-case digits, though encoding writes lower case.
  EXPECT_EQ(*hex_decode("01AB"), "\x01\xab");
  EXPECT_FALSE(hex_decode("0g"));
  EXPECT_FALSE(hex_decode("abc"));
  // at is the byte offset of the bad pair: "zz" starts at 4.
  EXPECT_EQ(decode_hex_pairs("00ffzz").error().at, 4u);
  EXPECT_TRUE(decode_hex_pairs("abc").error().odd_length);
  EXPECT_EQ(hex_digit_upper(0xA), 'A');
  EXPECT_EQ(hex_digit_lower(0xA), 'a');
}

TEST(Unicode, SteppingAndClasses) {
  const std::string text = "a\u00e9\u20ac\U0001F600";  // 1, 2, 3 and 4 bytes
  char32_t cp = 0;
  // Offsets are in bytes: a is byte 0, é bytes 1-2, € bytes 3-5 and the emoji bytes 6-9.
  EXPECT_EQ(utf8_sequence_at(text, 1, cp), 2u);
  EXPECT_EQ(cp, U'\u00e9');
  EXPECT_EQ(utf8_sequence_at(text, 6, cp), 4u);
  EXPECT_EQ(utf8_sequence_at(text, 2, cp), 0u);        // a continuation byte
  EXPECT_EQ(utf8_sequence_at("\xC0\x80", 0, cp), 0u);  // overlong
  EXPECT_EQ(utf8_sequence_at("\xE2\x82", 0, cp), 0u);  // cut short
  EXPECT_EQ(utf8_character_at(text, 3), "\u20ac");
  EXPECT_EQ(utf8_character_at("\xffz", 0), "\xff");
  // Character 2 (€) starts at byte 3; a count past the end gives the size.
  EXPECT_EQ(utf8_offset_of_char(text, 2), 3u);
  EXPECT_EQ(utf8_offset_of_char(text, 9), text.size());
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(valid_utf8_or_replaced("a\xff"
                                   "b"),
            "a\ufffdb");
  // The one bad byte switches the whole text to the per-byte view, so \x85 becomes U+FFFD and not
  // NEL.
  EXPECT_EQ(code_points_or_bytes("a\xff\x85"), (std::vector<char32_t>{U'a', 0xFFFD, 0xFFFD}));
  for (char32_t c : {U' ', U'\t', U'\u0085', U'\u00a0', U'\u2028', U'\u3000'}) EXPECT_TRUE(is_unicode_white_space(c));
  for (char32_t c : {U'a', U'\u200b', U'\ufffd'}) EXPECT_FALSE(is_unicode_white_space(c));
}

TEST(Random, AlnumIsAlnum) {
  // random_alnum returns a result that can fail, so the test checks it before reading it.
  auto r = random_alnum(64);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 64u);
  for (char c : *r) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

TEST(JsonText, SortedPrettyAndCompact) {
  // Keys given out of order come out sorted in both the compact and the pretty form.
  auto j = parse_json(R"({"b":1,"a":[true,null]})");
  ASSERT_TRUE(j);
  EXPECT_EQ(compact_json(*j), R"({"a":[true,null],"b":1})");
  // Two-space indentation, each array element on its own line, and no trailing newline.
  EXPECT_EQ(pretty_json(*j), "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}");
  EXPECT_FALSE(parse_json("{"));
}

TEST(JsonText, BigIntegersKeepTheirTextOnRequest) {
  const std::string text = R"({"n":123456789012345678901234567890,"m":-98765432109876543210987,"f":1.5e3,"i":7})";
  // With as_text, integers too large for 64 bits keep their digits, while fractions and small
  // integers stay ordinary numbers.
  auto kept = parse_json(text, BigIntegers::as_text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(big_integer_text((*kept)["n"]), "123456789012345678901234567890");
  EXPECT_EQ(big_integer_text((*kept)["m"]), "-98765432109876543210987");
  EXPECT_TRUE((*kept)["f"].is_number_float());
  EXPECT_EQ((*kept)["i"], 7);
  // Converting the kept texts back gives the tree the default parse builds, which reads big
  // integers as floats.
  EXPECT_EQ(big_integers_as_floats(*kept), *parse_json(text));
  EXPECT_TRUE(parse_json(text)->at("n").is_number_float());

  auto all = parse_json(R"({"n":123456789012345678901234567890,"f":1.10,"e":-2.50E+3,"i":7})",
                        BigIntegers::and_fractions_as_text);
  ASSERT_TRUE(all);
  EXPECT_EQ(big_integer_text((*all)["n"]), "123456789012345678901234567890");
  EXPECT_EQ(big_integer_text((*all)["f"]), "1.10");
  EXPECT_EQ(big_integer_text((*all)["e"]), "-2.50E+3");
  EXPECT_EQ((*all)["i"], 7);
}

TEST(JsonText, IntegerMembers) {
  // The uint64 maximum does not fit int64, -5 does not fit uint64, and the string "7" is not
  // converted; each of these gives no value.
  const Json doc = {{"neg", -5}, {"big", std::numeric_limits<std::uint64_t>::max()}, {"text", "7"}, {"one", 1}};
  EXPECT_EQ(int64_member(doc, "neg"), -5);
  EXPECT_FALSE(uint64_member(doc, "neg"));
  EXPECT_FALSE(int64_member(doc, "big"));
  EXPECT_EQ(uint64_member(doc, "big"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(int64_member(doc, "text"));
  EXPECT_FALSE(uint64_member(doc, "missing"));
  EXPECT_EQ(uint64_member(doc, "one"), 1u);
}

// The parser takes a raw NUL for the end of its input: without the check, the words after it
// would be ignored while the part before it was answered.
TEST(JsonText, ARawNulAnywhereIsRefused) {
  // Explicit lengths make each view keep the NUL and what follows it. The NUL appears after a
  // whole document, alone, inside an array, inside a string and at the very end.
  const std::array<std::string_view, 5> texts = {std::string_view("{\"op\":\"identity\"}\0 anything", 27),
                                                 std::string_view("\0", 1), std::string_view("[1,\0 2]", 7),
                                                 std::string_view("{\"a\":\"\0\"}", 9), std::string_view("{}\0", 3)};
  for (std::string_view text : texts) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text.size();
    EXPECT_EQ(parsed.error(), "the document contains a NUL byte");
  }
  EXPECT_EQ(parse_json(R"({"a":"x\u0000y"})").value()["a"], std::string("x\0y", 3));
}

TEST(JsonText, StrictMembersTellAbsentFromWrongType) {
  const Json doc = {{"s", "x"},       {"b", false},
                    {"neg", -5},      {"big", std::numeric_limits<std::uint64_t>::max()},
                    {"nul", nullptr}, {"list", Json::array({1})}};
  EXPECT_EQ(strict_string_member(doc, "s").value(), std::optional<std::string>("x"));
  EXPECT_EQ(strict_bool_member(doc, "b").value(), std::optional<bool>(false));
  EXPECT_EQ(strict_int64_member(doc, "neg").value(), std::optional<std::int64_t>(-5));
  EXPECT_EQ(strict_uint64_member(doc, "big").value(),
            std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max()));
  // Absent is none; null is none only where the reader allows it.
  EXPECT_EQ(strict_string_member(doc, "missing").value(), std::optional<std::string>());
  EXPECT_EQ(strict_string_member(doc, "nul", NullMember::absent).value(), std::optional<std::string>());
  EXPECT_FALSE(strict_string_member(doc, "nul"));
  // Every other type, and an integer that does not fit, is the wrong type.
  EXPECT_FALSE(strict_string_member(doc, "b"));
  EXPECT_FALSE(strict_bool_member(doc, "s"));
  EXPECT_FALSE(strict_int64_member(doc, "big"));
  EXPECT_FALSE(strict_uint64_member(doc, "neg"));
  EXPECT_FALSE(strict_int64_member(doc, "s"));
  // An array member comes back as a pointer into the document, null when absent, and an error for
  // any other type.
  EXPECT_EQ(strict_array_member(doc, "list").value(), &doc["list"]);
  EXPECT_EQ(strict_array_member(doc, "missing").value(), nullptr);
  EXPECT_FALSE(strict_array_member(doc, "s"));
  // A null pointer given to strict_string yields no value rather than an error.
  EXPECT_EQ(strict_string(nullptr).value(), std::optional<std::string>());
}

TEST(JsonText, NestingIsCapped) {
  // Opens levels alternating "[" and {"a":, starting with an array, and closes them in reverse
  // order with the matching bracket. So nested(3) is [{"a":[null]}].
  const auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += (i % 2 ? R"({"a":)" : "[");
    text += "null";  // the innermost member needs a value
    for (std::size_t i = levels; i-- > 0;) text += (i % 2 ? "}" : "]");
    return text;
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth)));
  // One level past kMaxJsonDepth gets the same message as 100,000 levels. The message names 128,
  // so the limit is expected to be 128.
  for (std::size_t levels : {kMaxJsonDepth + 1, std::size_t{100'000}}) {
    auto j = parse_json(nested(levels));
    ASSERT_FALSE(j) << levels;
    EXPECT_EQ(j.error(), "nested deeper than 128 levels");
  }
}

}  // namespace
}  // namespace vey
