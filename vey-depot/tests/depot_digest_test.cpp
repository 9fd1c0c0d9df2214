#include "vey/depot/depot_digest.h"

#include <gtest/gtest.h>

#include <array>

#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {

Json doc(std::string_view text) {
  return *parse_json(text);
}

// Expected digests were computed independently from the canonical form's definition (sorted
// keys, no white space, only control characters escaped, raw UTF-8).
TEST(DepotDigest, KnownValues) {
  struct Case {
    const char* json;
    const char* digest;
  };
  const std::array cases{
      Case{R"({"root":"https://x","files":[{"path":"a","bytes":1}],"notary":{"z":1},"signature":"s"})",
           "0xa85fed589000cdf10d2cbf685773e673295e969c05b7a6e78ebc976e04045864"},
      Case{R"({"b":{"notary":1,"signature":[2]},"a":[{"y":true,"x":null}],
               "\u00e9":"\u0000\u007f\u2028\ud83d\ude00"})",
           "0x0129a193acd1146e5c70bccca6bdca14f102dcf336ac6971351db5351e00856d"},
  };
  for (const auto& [json, digest] : cases) {
    auto d = depot_digest(doc(json));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(*d, digest) << json;
  }
}

TEST(DepotDigest, CanonicalText) {
  struct Case {
    Json value;
    std::string text;
  };
  const std::array cases{
      Case{doc(R"( { "b" : 1 , "a" : [ 1 , -2 , 18446744073709551615 ] } )"),
           R"({"a":[1,-2,18446744073709551615],"b":1})"},
      Case{Json("q\"b\\s\bf\fn\nr\rt\t\x01\x1f\x7f"), "\"q\\\"b\\\\s\\bf\\fn\\nr\\rt\\t\\u0001\\u001f\x7f\""},
      Case{Json("ünï — 😀"), "\"ünï — 😀\""},
      Case{doc(R"({"é":1,"z":2,"Z":3,"":4})"), R"({"":4,"Z":3,"z":2,"é":1})"},
      Case{doc("[true,false,null,{}, []]"), "[true,false,null,{},[]]"},
      Case{doc(R"({"notary":1})"), R"({"notary":1})"},  // only the digest drops it
      // Integers past 64 bits are integers all the same, written as they were read.
      Case{*parse_json("[123456789012345678901234567890,-18446744073709551617]", BigIntegers::as_text),
           "[123456789012345678901234567890,-18446744073709551617]"},
  };
  for (const auto& [value, text] : cases) {
    auto c = canonical_json(value);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, text);
  }
}

TEST(DepotDigest, IgnoresNotarySignatureAndMemberOrder) {
  auto base = depot_digest(doc(R"({"a":1,"b":[1,{"c":"d","notary":2}]})"));
  ASSERT_TRUE(base);
  for (const char* json :
       {R"({"b":[1,{"notary":2,"c":"d"}],"a":1})", R"({"a":1,"b":[1,{"c":"d","notary":2}],"notary":{"x":1.5}})",
        R"({"signature":"0xabc","a":1,"b":[1,{"c":"d","notary":2}]})"}) {
    EXPECT_EQ(depot_digest(doc(json)), base) << json;
  }
  // Nested members of those names are content.
  EXPECT_NE(depot_digest(doc(R"({"a":1,"b":[1,{"c":"d","notary":3}]})")), base);
  // The digest is the hash of the canonical text of what is left.
  EXPECT_EQ(*base, "0x" + vault::sha256_hex(R"({"a":1,"b":[1,{"c":"d","notary":2}]})"));
}

TEST(DepotDigest, FloatsAreRefusedWithTheirPath) {
  struct Case {
    const char* json;
    const char* error;
  };
  const std::array cases{
      Case{"1.0", "depot field (root) is a float (1.0); the digest accepts integers and strings only"},
      Case{R"({"bytes":1.5})", "depot field bytes is a float (1.5); the digest accepts integers and strings only"},
      Case{R"({"files":[{"bytes":1},{"bytes":2.0}]})",
           "depot field files[1].bytes is a float (2.0); the digest accepts integers and strings only"},
      Case{R"({"a":[[0,[1e300]]]})",
           "depot field a[0][1][0] is a float (1e+300); the digest accepts integers and strings only"},
      // Members are walked in byte order, so "a" is reported before "b".
      Case{R"({"b":0.5,"a":{"x":-0.25}})",
           "depot field a.x is a float (-0.25); the digest accepts integers and strings only"},
  };
  for (const auto& [json, error] : cases) {
    auto d = depot_digest(doc(json));
    ASSERT_FALSE(d) << json;
    EXPECT_EQ(d.error(), error);
  }
  EXPECT_TRUE(depot_digest(doc(R"({"a":1,"notary":{"f":1.5}})")));
}

TEST(DepotDigest, InvalidUtf8CannotBeCanonicalised) {
  Json value = {{"path", std::string("a\xff")}};
  auto d = depot_digest(value);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "cannot canonicalize: the text at path is not UTF-8");
}

// The hashed stream is flushed in blocks; a document larger than a block must hash the same as
// its canonical text in one piece.
TEST(DepotDigest, LargeDocumentStreamsIntoTheHash) {
  Json files = Json::array();
  for (int i = 0; i < 5000; ++i) {
    files.push_back(
        {{"path", "data/file-" + std::to_string(i) + ".pak"}, {"sha256", std::string(64, 'c')}, {"bytes", i}});
  }
  Json depot = {{"files", files}, {"root", "https://x/" + std::string(70000, 'r')}};
  auto text = canonical_json(depot);
  ASSERT_TRUE(text);
  EXPECT_EQ(depot_digest(depot), "0x" + vault::sha256_hex(*text));
}

}  // namespace
}  // namespace vey::depot
