/*
 * Tests the depot reader's rules one at a time against their exact error texts. It covers
 * validate_depot_path on each path rule, parse_depot on a full document and on a minimal one, the
 * order in which parse_depot reports several faults, integers built in code, roots other than
 * https, the file-count cap, and expand_placeholders with its suggestions. The depot_doc and entry
 * helpers start from a valid template so that each case changes one thing. Most tests are tables
 * of input and expected text walked by a loop, so a new rule needs only one more row.
 */
#include "vey/depot/depot.h"
#include "vey/depot/depot_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vey::depot {
namespace {

// 64 lower-case hex characters pass the sha256 check and are already in the form parse_depot
// keeps, since ReadsEverything shows upper-case input coming back lowered.
const std::string kSha(64, 'a');

// A valid depot with one file entry replaced by `file` (JSON text) and `extra` top-level members.
Json depot_doc(const std::string& file = R"({"path":"bin/game","sha256":")" + std::string(64, 'a') +
                                         R"(","bytes":3,"executable":true})",
               const std::string& launch = R"({"exec":"bin/game"})",
               const std::string& root = R"("https://cdn.example/korvo/1")") {
  // The parse result is dereferenced without a check, so `file`, `launch` and `root` must join
  // into valid JSON. `root` is pasted as raw JSON, which lets a case pass a number such as 7
  // instead of a string.
  return *parse_json(R"({"slug":"korvo","build":"7","root":)" + root + R"(,"files":[)" + file + R"(],"launch":)" +
                     launch + "}");
}

// `extra` is pasted just before the closing brace, so it must begin with a comma, as in entry("a",
// R"(,"bytes":-1)").
std::string entry(std::string_view path, std::string_view extra = "") {
  return R"({"path":")" + std::string(path) + R"(","sha256":")" + kSha + R"(","bytes":1)" + std::string(extra) + "}";
}

// The cases fix the length limit at 1024 bytes: 1024 passes and 1025 fails. Only components that
// are exactly "." or ".." escape, so "a..b/c." is valid. An empty component, as in "a//b", also
// counts as escaping.
TEST(DepotPath, EachRuleAndItsText) {
  struct Case {
    std::string path;
    // This can't clash with a real message, because even the empty path's error is the non-empty
    // "bad depot path: ".
    std::string error;  // empty: valid
  };
  const std::array cases{
      Case{"a", ""},
      Case{"bin/game.x86_64", ""},
      Case{"a..b/c.", ""},
      Case{std::string(1024, 'x'), ""},
      Case{"", "bad depot path: "},
      Case{std::string(1025, 'x'), "bad depot path: " + std::string(1025, 'x')},
      Case{std::string("a\0b", 3), "bad depot path (NUL or backslash): " + std::string("a\0b", 3)},
      Case{"a\\b", "bad depot path (NUL or backslash): a\\b"},
      Case{"/x", "depot paths must be relative files: /x"},
      Case{"x/", "depot paths must be relative files: x/"},
      Case{"C:x", "depot path looks absolute: C:x"},
      Case{"c:/windows", "depot path looks absolute: c:/windows"},
      Case{"a/./b", "depot path escapes the build directory: a/./b"},
      Case{"a//b", "depot path escapes the build directory: a//b"},
      Case{"../x", "depot path escapes the build directory: ../x"},
      Case{"a/..", "depot path escapes the build directory: a/.."},
      Case{".", "depot path escapes the build directory: ."},
  };
  for (const auto& [path, error] : cases) {
    auto got = validate_depot_path(path);
    if (error.empty()) {
      ASSERT_TRUE(got) << path << ": " << got.error();
      // A valid path comes back unchanged, not normalised.
      EXPECT_EQ(*got, path);
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(got.error(), error);
    }
  }
}

// "0X" and upper-case hex are accepted and lowered. A size of 8589934592 is accepted, past 32
// bits. "executable":"yes" reads as false rather than failing. Unknown members such as "extra" and
// "signature" are ignored. Arguments like "{x y}", "{}", "{Host}" and "a{b" pass parsing
// unchanged.
TEST(ParseDepot, ReadsEverything) {
  auto doc = *parse_json(R"({"depot_version":1,"slug":"korvo","build":"7","platform":"linux-x86_64",
      "root":"https://cdn.example/k","notary":{"by":"n"},"signature":"x","extra":[1],
      "files":[{"path":"bin/Game","sha256":"0X)" +
                         std::string(64, 'F') + R"(","bytes":8589934592,
                "executable":true},
               {"path":"data/a.pak","sha256":")" +
                         kSha + R"(","bytes":0,"executable":"yes"}],
      "launch":{"exec":"bin/Game","args":["--server={server}","{x y}","{}","{Host}","a{b"],
                "env":{"B":"2","A":"1"},"cwd":"data"}})");
  auto d = parse_depot(doc, false);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->slug, "korvo");
  EXPECT_EQ(d->build, "7");
  EXPECT_EQ(d->platform, "linux-x86_64");
  ASSERT_EQ(d->files.size(), 2u);
  EXPECT_EQ(d->files[0].sha256, std::string(64, 'f'));
  EXPECT_EQ(d->files[0].bytes, 8589934592u);
  EXPECT_TRUE(d->files[0].executable);
  EXPECT_FALSE(d->files[1].executable);
  // The total is 8589934592 + 0 from the two entries.
  EXPECT_EQ(d->total_bytes, 8589934592u);
  EXPECT_EQ(d->launch.exec, "bin/Game");
  EXPECT_EQ(d->launch.args, (std::vector<std::string>{"--server={server}", "{x y}", "{}", "{Host}", "a{b"}));
  EXPECT_EQ(d->launch.env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(d->launch.cwd, "data");
  ASSERT_TRUE(d->notary);
  EXPECT_EQ((*d->notary)["by"], "n");
  // The depot's digest must equal depot_digest of the very tree it was parsed from.
  EXPECT_EQ(d->digest, depot_digest(doc));
}

TEST(ParseDepot, Defaults) {
  auto d = parse_depot(
      *parse_json(R"({"root":"https://h/","files":[)" + entry("g") + R"(],"launch":{"exec":"g","cwd":"."}})"), false);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->slug, "");
  EXPECT_EQ(d->build, "0");
  EXPECT_EQ(d->platform, "any");
  // "." is accepted as cwd, although validate_depot_path rejects "." as a file path.
  EXPECT_EQ(d->launch.cwd, ".");
  EXPECT_TRUE(d->launch.args.empty());
  EXPECT_TRUE(d->launch.env.empty());
  EXPECT_FALSE(d->notary);
}

// Each case either has one fault, or has several so that the first one checked must win.
TEST(ParseDepot, FailuresInOrder) {
  struct Case {
    Json doc;
    std::string error;
  };
  const std::string hex = std::string(64, 'a');
  const std::array cases{
      Case{*parse_json("[]"), "depot is not an object"},
      Case{*parse_json(R"({"depot_version":2,"root":"ftp://x"})"), "depot_version 2 — this launcher speaks 1"},
      Case{*parse_json(R"({"root":"cdn/korvo","files":[]})"), "depot root must be https, got nothing"},
      Case{depot_doc(entry("a"), R"({"exec":"a"})", R"("http://127.0.0.1/x")"), "depot root must be https, got http"},
      Case{depot_doc(entry("a"), R"({"exec":"a"})", "7"), "depot root must be https, got nothing"},
      Case{*parse_json(R"({"root":"https://x","files":[]})"), "depot lists no files"},
      Case{*parse_json(R"({"root":"https://x","files":{}})"), "depot lists no files"},
      Case{depot_doc("3"), "a depot file entry is not an object"},
      Case{depot_doc(R"({"sha256":")" + hex + R"(","bytes":1})"), "bad depot path: "},
      Case{depot_doc(entry("../x")), "depot path escapes the build directory: ../x"},
      Case{depot_doc(entry("Data/A.bin") + "," + entry("data/a.bin")), "depot lists data/a.bin twice"},
      Case{depot_doc(entry("Ärger") + "," + entry("äRGER")), "depot lists äRGER twice"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex.substr(1) + R"(","bytes":1})"), "a: sha256 is not 32 hex bytes"},
      Case{depot_doc(R"({"path":"a","sha256":"0x)" + hex + R"(0","bytes":1})"), "a: sha256 is not 32 hex bytes"},
      Case{depot_doc(R"({"path":"a","sha256":")" + std::string(64, 'g') + R"(","bytes":1})"),
           "a: sha256 is not 32 hex bytes"},
      Case{depot_doc(R"({"path":"a","bytes":1})"), "a: sha256 is not 32 hex bytes"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex + R"(","bytes":8589934593})"), "a: bad size 8589934593"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex + R"(","bytes":-1})"), "a: bad size -1"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex + R"(","bytes":1.5})"), "a: bad size None"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex + R"(","bytes":"1"})"), "a: bad size None"},
      Case{depot_doc(R"({"path":"a","sha256":")" + hex + R"("})"), "a: bad size None"},
      Case{depot_doc(entry("a"), R"({"args":[]})"), "depot declares no launch command"},
      Case{depot_doc(entry("a"), R"({"exec":""})"), "depot declares no launch command"},
      Case{depot_doc(entry("a"), R"(["a"])"), "depot declares no launch command"},
      Case{depot_doc(entry("a"), R"({"exec":"/a"})"), "depot paths must be relative files: /a"},
      Case{depot_doc(entry("a"), R"({"exec":"A"})"), "launch exec A is not one of the depot's files"},
      Case{depot_doc(entry("a"), R"({"exec":"a","args":"x"})"), "launch args must be a list of strings"},
      Case{depot_doc(entry("a"), R"({"exec":"a","args":["x",1]})"), "launch args must be a list of strings"},
      Case{depot_doc(entry("a"), R"({"exec":"a","args":["{servr}"]})"),
           "launch arg uses unknown placeholder {servr}; this launcher fills {server}, {wallet}, "
           "{build_dir}, {host}, {servers}"},
      Case{depot_doc(entry("a"), R"({"exec":"a","env":{"A":1}})"), "launch env must be a string→string map"},
      Case{depot_doc(entry("a"), R"({"exec":"a","env":["A"]})"), "launch env must be a string→string map"},
      Case{depot_doc(entry("a"), R"({"exec":"a","cwd":"../up"})"), "depot path escapes the build directory: ../up"},
  };
  for (const auto& [doc, error] : cases) {
    auto d = parse_depot(doc, false);
    // The dumped document names the failing case in the test output.
    ASSERT_FALSE(d) << doc.dump();
    EXPECT_EQ(d.error(), error) << doc.dump();
  }
}

// Values built in code hold small integers signed; they mean the same as parsed ones.
TEST(ParseDepot, IntegersBuiltInCode) {
  // File sizes 0 and 7 give a total of 7.
  Json doc = {
      {"depot_version", 1},
      {"root", "https://h"},
      {"launch", {{"exec", "a"}}},
      {"files", {{{"path", "a"}, {"sha256", kSha}, {"bytes", 0}}, {{"path", "b"}, {"sha256", kSha}, {"bytes", 7}}}}};
  auto d = parse_depot(doc, false);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->total_bytes, 7u);
  // A signed negative built in code must give the same "bad size -3" text as a parsed -3.
  doc["files"][1]["bytes"] = -3;
  EXPECT_EQ(parse_depot(doc, false).error(), "b: bad size -3");
  doc["depot_version"] = 2;
  EXPECT_EQ(parse_depot(doc, false).error(), "depot_version 2 — this launcher speaks 1");
}

// http and file roots pass only when the insecure flag is set. ftp fails either way, and the
// message names the scheme.
TEST(ParseDepot, InsecureRootsOnlyWhenAllowed) {
  for (std::string root : {"http://127.0.0.1:8080/k", "file:///srv/k"}) {
    Json doc = depot_doc(entry("a"), R"({"exec":"a"})", '"' + root + '"');
    EXPECT_FALSE(parse_depot(doc, false)) << root;
    EXPECT_TRUE(parse_depot(doc, true)) << root;
  }
  Json ftp = depot_doc(entry("a"), R"({"exec":"a"})", R"("ftp://x/k")");
  EXPECT_EQ(parse_depot(ftp, true).error(), "depot root must be https, got ftp");
}

TEST(ParseDepot, FileCountCap) {
  Json doc = depot_doc(entry("f0"), R"({"exec":"f0"})");
  Json& files = doc["files"];
  // This leaves exactly kMaxDepotFiles identical entries, at the cap but not past it.
  for (std::size_t i = 1; i < kMaxDepotFiles; ++i) files.push_back(files[0]);
  // Duplicates fail first only once the count is within the cap.
  EXPECT_EQ(parse_depot(doc, false).error(), "depot lists f0 twice");
  files.push_back(files[0]);
  // One entry past the cap fails on the count before any duplicate is looked at. The expected text
  // shows kMaxDepotFiles is 200000.
  EXPECT_EQ(parse_depot(doc, false).error(), "depot lists 200001 files (cap 200000)");
}

// Only server and build_dir have values. The known {wallet} and {host} therefore expand to empty
// strings, so "{build_dir}/{host}x" becomes "/g/k/7/x". Text that is not a plain brace-wrapped
// name stays as written, and so do "{{server}}" and "a{b{server}", whose inner {server} is not
// replaced.
TEST(Placeholders, ExpandAndSuggest) {
  std::map<std::string, std::string> values{{"server", "10.0.0.1:7777"}, {"build_dir", "/g/k/7"}};
  auto out = expand_placeholders({"--connect={server}", "{wallet}", "{build_dir}/{host}x", "{", "}{", "{a-b}",
                                  "{ server }", "{{server}}", "a{b{server}"},
                                 values);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (std::vector<std::string>{"--connect=10.0.0.1:7777", "", "/g/k/7/x", "{", "}{", "{a-b}", "{ server }",
                                            "{{server}}", "a{b{server}"}));

  // Every unknown-placeholder error ends with this list of names.
  const std::string fills = "; this launcher fills {server}, {wallet}, {build_dir}, {host}, {servers}";
  struct Case {
    const char* arg;
    std::string error;
  };
  // Names one trailing "s" away from a known name get a "probably" hint, while {port} gets none.
  const std::array cases{
      Case{"{wallets}", "launch arg uses unknown placeholder {wallets}" + fills +
                            " — probably wallet, and the fix belongs in the depot"},
      Case{"{serverss}", "launch arg uses unknown placeholder {serverss}" + fills +
                             " — probably servers, and the fix belongs in the depot"},
      Case{"{hosts}", "launch arg uses unknown placeholder {hosts}" + fills +
                          " — probably host, and the fix belongs in the depot"},
      Case{"{build_dirs}", "launch arg uses unknown placeholder {build_dirs}" + fills +
                               " — probably build_dir, and the fix belongs in the depot"},
      Case{"{port}", "launch arg uses unknown placeholder {port}" + fills},
      Case{"ok {server} {nope}", "launch arg uses unknown placeholder {nope}" + fills},
  };
  for (const auto& [arg, error] : cases) {
    // With "ok {server} {nope}" the error names the unknown placeholder even though a valid one
    // comes before it.
    auto r = expand_placeholders({arg}, values);
    ASSERT_FALSE(r) << arg;
    EXPECT_EQ(r.error(), error);
  }
}

}  // namespace
}  // namespace vey::depot
