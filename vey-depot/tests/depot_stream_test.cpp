// A depot's text read as a stream must come to exactly what the parsed tree comes to: the same
// digest, the same records, the same error text, whatever the member order or the document's
// oddities.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vey/depot/depot.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"

namespace vey::depot {
namespace {

// What the tree gives for a text: the parser's error, or the digest or its error.
std::string tree_digest(std::string_view text) {
  auto doc = parse_json(text, BigIntegers::as_text);
  if (!doc) return "not JSON: " + doc.error();
  auto d = depot_digest(*doc);
  return d ? *d : "no digest: " + d.error();
}

std::string stream_digest(std::string_view text) {
  auto d = depot_text_digest(text);
  if (!d) return "not JSON: " + d.error();
  return *d ? **d : "no digest: " + d->error();
}

TEST(DepotStream, DigestMatchesTheTreeOnOddDocuments) {
  const std::vector<std::string> texts = {
      R"({"root":"https://x","files":[{"path":"a","bytes":1}],"notary":{"z":1},"signature":"s"})",
      R"({"b":{"notary":1,"signature":[2]},"a":[{"y":true,"x":null}],"\u00e9":"\u0000\u007f\u2028\ud83d\ude00"})",
      // Names that sort before the large member arrive after it, and names sort as bytes.
      R"({"slug":"k","files":[{"path":"a"}],"build":"1","root":"r","launch":{"exec":"a"}})",
      R"({"é":1,"z":2,"Z":3,"":4})",
      // Repeated names keep their last value, at the top and below it.
      R"({"a":1,"b":2,"a":3})",
      R"({"x":{"k":1,"k":[2]},"files":[]})",
      R"({"files":[1],"files":[2],"a":0})",
      // A top-level name written with an escape, and text that looks like structure.
      R"({"\u0061b":1,"aa":2,"a\"":3})",
      R"({"a":"}\"{","b":"\\","c":[1,"]"],"d":{"e":"\\\"}"}})",
      // Members left out, whatever they hold, and the same names below the top kept.
      R"({"notary":{"f":1.5},"a":1,"signature":[[1.5]]})",
      R"({"notary":1})",
      R"({"signature":{},"notary":[]})",
      R"({"q":{"notary":0.5}})",
      // Floats, the first in canonical order reported with its path.
      R"({"b":0.5,"a":{"x":-0.25}})",
      R"({"files":[{"bytes":1},{"bytes":2.0}]})",
      R"({"a":[[0,[1e300]]]})",
      R"({"b":[{"y":0.5,"x":[1,2.5]}],"a":{"z":{"q":1e5}},"c":1.25})",
      R"({"z":{"b":[1,{"d":0.1,"c":0.2}],"a":3.5}})",
      "1.0",
      "[1,2.5,{\"a\":0.5}]",
      // Integers past 64 bits, written as they were.
      "[123456789012345678901234567890,-18446744073709551617]",
      R"({"files":[{"bytes":99999999999999999999999}],"a":-99999999999999999999})",
      // Other roots.
      "[]",
      "{}",
      R"("text")",
      "null",
      " \n { \"b\" : 1 , \"a\" : [ 1 , -2 , 18446744073709551615 ] } ",
      // Not JSON, or too deep: the parser's own sentence.
      R"({"files":)",
      R"({"a":1}x)",
      std::string(200, '[') + std::string(200, ']'),
      R"({"a":)" + std::string(128, '[') + std::string(128, ']') + "}",
      // A raw NUL, after the document or inside a string.
      std::string("{\"a\":1}\0x", 9),
      std::string("{\"a\":\"\0\"}", 9),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(stream_digest(text), tree_digest(text)) << text;
  }
}

// Documents of random shape: names that repeat, are left out or sort anywhere, floats at any depth.
std::string random_value(std::mt19937& rng, int depth) {
  static const char* const kNames[] = {"a", "b", "files", "notary", "signature", "\xc3\xa9", "", "Z", "a\\n"};
  const int kind = std::uniform_int_distribution<int>(0, depth > 3 ? 4 : 7)(rng);
  switch (kind) {
    case 0:
      return std::to_string(std::uniform_int_distribution<int>(-5, 5)(rng));
    case 1:
      return rng() % 8 == 0 ? "0.5" : "\"s\\\"}{" + std::to_string(rng() % 10) + "\"";
    case 2:
      return rng() % 2 ? "true" : "null";
    case 3:
      return "123456789012345678901234567890";
    case 4:
      return "\"\\u0001\\t\"";
    case 5:
    case 6: {
      std::string out = "{";
      const int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        out += "\"" + std::string(kNames[rng() % std::size(kNames)]) + "\":" + random_value(rng, depth + 1);
      }
      return out + "}";
    }
    default: {
      std::string out = "[";
      const int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) out += (i > 0 ? "," : "") + random_value(rng, depth + 1);
      return out + "]";
    }
  }
}

TEST(DepotStream, DigestMatchesTheTreeOnRandomDocuments) {
  std::mt19937 rng(20261213);
  int objects = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = random_value(rng, 0);
    if (text.starts_with('{')) ++objects;
    ASSERT_EQ(stream_digest(text), tree_digest(text)) << text;
  }
  EXPECT_GT(objects, 500);  // the generator does reach the top-level object's ordering
}

// What a depot read comes to, as one text to compare.
std::string outcome(const Result<Depot>& d) {
  if (!d) return "error: " + d.error();
  std::string out = d->slug + "|" + d->build + "|" + d->platform + "|" + d->root + "|" + std::to_string(d->total_bytes);
  for (const DepotFile& f : d->files) {
    out += "|" + f.path + " " + f.sha256 + " " + std::to_string(f.bytes) + (f.executable ? " x" : "");
  }
  out += "|" + d->launch.exec + " cwd=" + d->launch.cwd;
  for (const auto& a : d->launch.args) out += " " + a;
  for (const auto& [k, v] : d->launch.env) out += " " + k + "=" + v;
  out += "|" + (d->notary ? d->notary->dump() : std::string("-"));
  out += "|" + (d->digest ? *d->digest : "no digest: " + d->digest.error());
  return out;
}

TEST(DepotStream, RecordsAndErrorsMatchTheTree) {
  const std::string sha(64, 'a');
  auto file = [&](std::string path, std::string extra = "") {
    return R"({"path":")" + path + R"(","sha256":")" + sha + R"(","bytes":3)" + extra + "}";
  };
  const std::string two = "[" + file("bin/game", R"(,"executable":true)") + "," + file("data/a.pak") + "]";
  const std::string launch = R"("launch":{"exec":"bin/game","args":["-x","{server}"],"env":{"A":"1"},"cwd":"data"})";
  const std::vector<std::string> texts = {
      // Valid, in several member orders; a notary with an integer past 64 bits; a float elsewhere.
      R"({"slug":"korvo","build":"7","platform":"linux","root":"https://cdn/k","files":)" + two + "," + launch + "}",
      R"({"files":)" + two + "," + launch + R"(,"root":"https://cdn/k","slug":"korvo","depot_version":1})",
      "{" + launch + R"(,"notary":{"by":"n","n":123456789012345678901234567890},"files":)" + two +
          R"(,"root":"https://cdn/k"})",
      R"({"root":"https://cdn/k","files":)" + two + "," + launch + R"(,"extra":0.5})",
      R"({"root":"http://cdn/k","files":)" + two + "," + launch + "}",
      // A repeated "files" keeps the last list.
      R"({"root":"https://cdn/k","files":[1],"files":)" + two + "," + launch + "}",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"files":{},)" + launch + "}",
      // Each error, and which comes first when there are several.
      "[" + two + "]",
      "7",
      R"({"depot_version":2,"root":"ftp://x","files":[]})",
      R"({"root":"ftp://x","files":[]})",
      R"({"root":"https://cdn/k",)" + launch + "}",
      R"({"root":"https://cdn/k","files":[],)" + launch + "}",
      R"({"root":"https://cdn/k","files":"all",)" + launch + "}",
      R"({"root":"https://cdn/k","files":[)" + file("bin/game") + R"(,[1]],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[)" + file("bin/game") + R"(,3],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[)" + file("bin/game") + "," + file("BIN/Game") + "," + file("../x") + "]," +
          launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":"0xAB","bytes":1}],)" + launch + "}",
      // Entries read member by member: a repeated name keeps the last value, a member of another
      // type counts as absent, nested values are skipped whole, an upper-case hash is normalised.
      R"({"root":"https://cdn/k","files":[{"path":"x","path":"bin/game","sha256":")" + sha +
          R"(","bytes":"3","bytes":3,"executable":1,"executable":true,"more":{"path":"y","bytes":[1,{"a":[]}]}}],)" +
          launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":"0x)" + std::string(64, 'A') +
          R"(","bytes":3,"path":{"nested":"bin/game"}}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha + R"(","bytes":[3]}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha + R"(","bytes":-3}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha + R"(","bytes":null}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha +
          R"(","bytes":3,"executable":"yes"},{}],)" + launch + "}",
      // A path repeated in another case is the error of the entry that repeats it, before a later
      // entry's error but not before an earlier one's.
      R"({"root":"https://cdn/k","files":[)" + file("bin/game") + "," + file("a/b") + "," + file("A/B") + "," +
          file("x", R"(,"bytes":-1)") + "," + file("BIN/GAME") + "]," + launch + "}",
      R"({"root":"https://cdn/k","files":[)" + file("bin/game") + "," + file("a/b", R"(,"bytes":-1)") + "," +
          file("A/B") + "]," + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha + R"(","bytes":1.5}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":[{"path":"bin/game","sha256":")" + sha +
          R"(","bytes":99999999999999999999}],)" + launch + "}",
      R"({"root":"https://cdn/k","files":)" + two + "}",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"launch":{"exec":"nope"}})",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"launch":{"exec":"bin/game","args":[1]}})",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"launch":{"exec":"bin/game","args":["{hosts}"]}})",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"launch":{"exec":"bin/game","env":{"A":1}}})",
      R"({"root":"https://cdn/k","files":)" + two + R"(,"launch":{"exec":"bin/game","cwd":"/abs"}})",
  };
  for (bool insecure : {false, true}) {
    for (const std::string& text : texts) {
      auto streamed = read_depot_text(text, "here", insecure);
      ASSERT_TRUE(streamed) << text << "\n" << streamed.error();
      EXPECT_EQ(outcome(*streamed), outcome(parse_depot(*parse_json(text, BigIntegers::as_text), insecure))) << text;
    }
  }
  // The text's own errors name where it came from, as parse_depot_text does.
  auto broken = read_depot_text(R"({"files":)", "here", false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), parse_depot_text(R"({"files":)", "here").error());
  auto deep = read_depot_text(std::string(300, '['), "here", false);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "the depot at here is not JSON: nested deeper than 128 levels");
  auto nul = read_depot_text(std::string("{\"root\":\"https://cdn/k\",\"files\":[]}\0", 36), "here", false);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "the depot at here is not JSON: the document contains a NUL byte");
}

}  // namespace
}  // namespace vey::depot
