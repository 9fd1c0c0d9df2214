/*
 * Tests install receipts, the .vey-install.json file kept in a build's directory. write_receipt
 * records a Depot with the root and digest it was installed from, and read_receipt parses the file
 * back. installed_build_from turns that JSON into an InstalledBuild, and read_installed_build
 * reaches the same result by streaming. scan_installs walks slug and build directories to collect
 * builds with usable receipts, and newest_build picks among them by directory time.
 */
#include "vey/depot/receipt.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>

#include "vey/core/files.h"
#include "vey/depot/depot.h"
#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;

// A two-file depot with launch settings and a notary, so every member of the receipt has something
// to print; the digests are 64 repeated letters of filler.
Depot sample_depot() {
  auto doc = *parse_json(R"({"slug":"korvo","build":"7","platform":"linux-x86_64",
      "root":"https://cdn.example/korvo/7","notary":{"chain":4663},
      "files":[{"path":"bin/korvo","sha256":")" +
                         std::string(64, 'a') + R"(","bytes":10,"executable":true},
               {"path":"data/x.pak","sha256":")" +
                         std::string(64, 'b') + R"(","bytes":5}],
      "launch":{"exec":"bin/korvo","args":["--server","{server}"],"env":{"K":"v"},"cwd":"data"}})");
  return *parse_depot(doc, false);
}

std::string receipt_text(std::string_view slug, std::string_view build) {
  return R"({"slug":")" + std::string(slug) + R"(","build":")" + std::string(build) + R"("})";
}

// Access and modification times are both set to the same second and nanosecond, so newest_build
// can be tested on times that differ only in nanoseconds.
void set_mtime(const fs::path& dir, long sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

TEST(Receipt, WrittenSortedAndReadBack) {
  testing::Sandbox box;
  Depot depot = sample_depot();
  // The root given here replaces the depot's own in the receipt. The expected text shows sorted
  // keys with a two-space indent and a trailing newline, and it writes executable false for the
  // second file. total_bytes comes to 10 + 5 = 15.
  ASSERT_TRUE(write_receipt(depot, "https://mirror.example/korvo/7", "0xdigest", box.root()));
  const std::string text = box.read(".vey-install.json");
  EXPECT_EQ(text, R"({
  "build": "7",
  "depot_digest": "0xdigest",
  "files": [
    {
      "bytes": 10,
      "executable": true,
      "path": "bin/korvo",
      "sha256": ")" + std::string(64, 'a') +
                      R"("
    },
    {
      "bytes": 5,
      "executable": false,
      "path": "data/x.pak",
      "sha256": ")" + std::string(64, 'b') +
                      R"("
    }
  ],
  "launch": {
    "args": [
      "--server",
      "{server}"
    ],
    "cwd": "data",
    "env": {
      "K": "v"
    },
    "exec": "bin/korvo"
  },
  "notary": {
    "chain": 4663
  },
  "platform": "linux-x86_64",
  "root": "https://mirror.example/korvo/7",
  "slug": "korvo",
  "total_bytes": 15
}
)");
  auto receipt = read_receipt(box.root());
  ASSERT_TRUE(receipt) << receipt.error();
  auto b = installed_build_from(*receipt, box.root());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->slug, "korvo");
  EXPECT_EQ(b->build, "7");
  EXPECT_EQ(b->platform, "linux-x86_64");
  EXPECT_EQ(b->root, "https://mirror.example/korvo/7");
  EXPECT_EQ(b->depot_digest, "0xdigest");
  ASSERT_EQ(b->files.size(), 2u);
  EXPECT_EQ(b->files[0].path, "bin/korvo");
  EXPECT_TRUE(b->files[0].executable);
  EXPECT_EQ(b->files[1].bytes, 5u);
  EXPECT_EQ(b->launch.exec, "bin/korvo");
  EXPECT_EQ(b->launch.args, (std::vector<std::string>{"--server", "{server}"}));
  EXPECT_EQ(b->launch.cwd, "data");
  EXPECT_EQ(b->launch.env.at("K"), "v");
  EXPECT_EQ(b->total_bytes, 15u);
  EXPECT_EQ(b->dir, box.root());

  // Without a notary the member is null.
  depot.notary.reset();
  ASSERT_TRUE(write_receipt(depot, "r", "d", box.root()));
  EXPECT_TRUE((*read_receipt(box.root()))["notary"].is_null());

  // The list of files is written entry by entry; an empty one reads as pretty_json prints it.
  depot.files.clear();
  ASSERT_TRUE(write_receipt(depot, "r", "d", box.root()));
  EXPECT_NE(box.read(".vey-install.json").find("\n  \"files\": [],\n  \"launch\""), std::string::npos);
}

// A missing directory, bad JSON, and a directory in the receipt's place each give an error; only
// the first has a fixed text.
TEST(Receipt, ReadErrors) {
  testing::Sandbox box;
  EXPECT_EQ(read_receipt(box.path("nowhere")).error(), "no install receipt — not installed by this launcher");
  box.write("bad/.vey-install.json", "{not json");
  auto bad = read_receipt(box.path("bad"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("unreadable receipt: ")) << bad.error();
  fs::create_directories(box.path("dir/.vey-install.json"));
  EXPECT_TRUE(read_receipt(box.path("dir")).error().starts_with("unreadable receipt: "));
}

// Wrong types are tolerated member by member. A non-string platform becomes "any" and a negative
// total_bytes becomes 0. Non-object files and non-string args are skipped, non-string env values
// become empty, and an empty cwd becomes ".". The loop shows whole receipts refused when they are
// not an object or lack a string slug or build.
TEST(Receipt, LenientFields) {
  auto b = installed_build_from(*parse_json(R"({"slug":"k","build":"1","platform":3,"total_bytes":-1,
      "files":[7,{"path":"a"}],"launch":{"args":["x",2,"y"],"env":{"A":1,"B":"b"},"cwd":""}})"),
                                "/d");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->platform, "any");
  EXPECT_EQ(b->total_bytes, 0u);
  ASSERT_EQ(b->files.size(), 1u);
  EXPECT_EQ(b->files[0].sha256, "");
  EXPECT_EQ(b->launch.args, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(b->launch.env, (std::map<std::string, std::string>{{"A", ""}, {"B", "b"}}));
  EXPECT_EQ(b->launch.cwd, ".");
  for (const char* bad : {"[]", R"({"slug":1,"build":"1"})", R"({"slug":"k"})", R"("k")"}) {
    EXPECT_FALSE(installed_build_from(*parse_json(bad), "/d")) << bad;
  }
}

// The scan reads receipts without building their file lists as trees; it must come to what the
// parsed receipt comes to.
TEST(Receipt, StreamedReadMatchesTheParsedReceipt) {
  testing::Sandbox box;
  ASSERT_TRUE(write_receipt(sample_depot(), "https://cdn.example/korvo/7", "0xd1", box.root()));
  const std::string written = *read_file(box.path(".vey-install.json"));
  // Each text goes through both readers, which must agree field by field or both give none. The
  // texts cover duplicate keys, a bytes value too large for an integer, a nested "files" key that
  // must not be taken for the top-level one, and trailing bytes.
  const std::string cases[] = {
      written,
      R"({"slug":"k","build":"1","platform":3,"total_bytes":-1,"files":[7,{"path":"a"},[1]],
          "launch":{"args":["x",2,"y"],"env":{"A":1,"B":"b"},"cwd":""}})",
      // The last "files" counts; a list that is not one holds nothing.
      R"({"files":[{"path":"old"}],"slug":"k","build":"1","files":[{"path":"new","bytes":99999999999999999999}]})",
      R"({"slug":"k","build":"1","files":{"path":"a"}})",
      R"({"slug":"k","build":"1","files":[{"path":"a"}],"files":3})",
      R"({"build":"1","files":[{"path":"a","nested":{"files":[1]}}],"slug":"k","total_bytes":12})",
      // Entries read member by member: the last of a repeated name counts, other types are absent.
      R"({"slug":"k","build":"1","files":[{"path":"a","path":"b","sha256":7,"bytes":-1,"executable":"yes"},
          {"path":["a"],"sha256":"s","bytes":3,"bytes":4.5,"executable":false,"executable":true},null,"a"]})",
      "[]",
      R"({"slug":"k"})",
      "{not json",
      // A raw NUL after the document is no receipt, as the parser says.
      std::string(R"({"slug":"k","build":"1","files":[]})") + std::string(1, '\0'),
  };
  // The build is flattened into one string so a single EXPECT_EQ reports whichever field differs;
  // an absent build becomes "none".
  auto flat = [](const std::optional<InstalledBuild>& b) {
    if (!b) return std::string("none");
    std::string out = b->slug + "|" + b->build + "|" + b->platform + "|" + b->depot_digest + "|" + b->root + "|" +
                      std::to_string(b->total_bytes) + "|" + b->dir.string() + "|" + b->launch.exec + "|" +
                      b->launch.cwd;
    for (const auto& a : b->launch.args) out += " " + a;
    for (const auto& [k, v] : b->launch.env) out += " " + k + "=" + v;
    for (const auto& f : b->files) {
      out += "|" + f.path + " " + f.sha256 + " " + std::to_string(f.bytes) + (f.executable ? " x" : "");
    }
    return out;
  };
  for (const std::string& text : cases) {
    box.write("r/.vey-install.json", text);
    auto parsed = read_receipt(box.path("r"));
    // The tree path sets the expectation, and a read error there counts as no build.
    const auto expected = parsed ? installed_build_from(*parsed, box.path("r")) : std::nullopt;
    EXPECT_EQ(flat(read_installed_build(box.path("r"))), flat(expected)) << text;
  }
  EXPECT_EQ(flat(read_installed_build(box.path("absent"))), "none");
}

// Only build directories whose receipt parses with a string slug and build are kept. So the
// receipt-less dot-directory, stray files, a numeric slug, a non-object and truncated JSON are all
// skipped. Results follow directory paths in byte order, and the names come from the receipt, not
// the directories.
TEST(Scan, OrderAndWhatItSkips) {
  testing::Sandbox box;
  box.write("korvo/b9/.vey-install.json", receipt_text("korvo", "b9"));
  box.write("korvo/b10/.vey-install.json", receipt_text("korvo", "b10"));
  box.write("korvo/.korvo-b11-Ab12Cd/game.bin", "half written");  // a crashed install
  box.write("korvo/b12/.vey-install.json", R"({"slug":5,"build":"b12"})");
  box.write("korvo/b13/.vey-install.json", "[1,2]");
  box.write("korvo/b14/.vey-install.json", "{");
  box.write("korvo/plain.txt", "not a build");
  box.write("Zeta/1/.vey-install.json", receipt_text("zeta", "1"));
  // A build copied by hand into another slug's directory keeps its receipt's names.
  box.write("aaa/copied/.vey-install.json", receipt_text("korvo", "b8"));
  box.write("stray-file", "x");
  fs::create_directories(box.path("empty"));
  auto scanned = scan_installs(box.root());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& b : scanned) got.emplace_back(b.slug, b.build);
  // "Zeta" sorts before lower-case names; b10 before b9 (byte order, not numeric).
  const std::vector<std::pair<std::string, std::string>> want{
      {"zeta", "1"}, {"korvo", "b8"}, {"korvo", "b10"}, {"korvo", "b9"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(scanned[1].dir, box.path("aaa/copied"));
}

TEST(Scan, MissingOrEmptyRoots) {
  testing::Sandbox box;
  EXPECT_TRUE(scan_installs(box.path("absent")).empty());
  fs::create_directories(box.path("root/korvo/1"));
  fs::create_directories(box.path("root/korvo/.korvo-2-xxxxxx"));
  EXPECT_TRUE(scan_installs(box.path("root")).empty());
  box.write("file-root", "x");
  EXPECT_TRUE(scan_installs(box.path("file-root")).empty());
}

// The times are changed after scan_installs yet still change the answer, so newest_build reads
// each directory's time when it is called.
TEST(Scan, NewestByDirectoryTime) {
  testing::Sandbox box;
  for (const char* build : {"a", "b", "c"}) {
    box.write(std::string("korvo/") + build + "/.vey-install.json", receipt_text("korvo", build));
  }
  box.write("other/z/.vey-install.json", receipt_text("other", "z"));
  set_mtime(box.path("korvo/a"), 2000, 500);
  set_mtime(box.path("korvo/b"), 2000, 400);
  set_mtime(box.path("korvo/c"), 1999, 999999999);
  set_mtime(box.path("other/z"), 5000, 0);
  auto scanned = scan_installs(box.root());
  // 2000 s 500 ns beats 2000 s 400 ns and 1999 s 999999999 ns.
  EXPECT_EQ(newest_build(scanned, "korvo")->build, "a");  // nanoseconds decide
  set_mtime(box.path("korvo/b"), 2000, 500);
  EXPECT_EQ(newest_build(scanned, "korvo")->build, "b");  // a tie goes to the later in scan order
  EXPECT_EQ(newest_build(scanned, "other")->build, "z");
  EXPECT_FALSE(newest_build(scanned, "nothing"));
  // A directory whose time cannot be read is the earliest of all.
  fs::remove_all(box.path("korvo/b"));
  fs::remove_all(box.path("korvo/a"));
  EXPECT_EQ(newest_build(scanned, "korvo")->build, "c");
}

}  // namespace
}  // namespace vey::depot
