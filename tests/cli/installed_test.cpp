// `vey list`, `verify`, `prune`, `uninstall` and `digest` end to end, over builds laid out by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

using vault::sha256_hex;

// Builds are laid out directly on disk with receipts, so these tests need no origin; each run
// points --games at the sandbox and uses an isolated environment.
class InstalledCli : public ::testing::Test {
 protected:
  // A build of `slug` named `build` in directory {games}/{dir_slug}/{dir}, modified at `mtime`.
  void lay_out(const std::string& slug, const std::string& build, long mtime, std::uint64_t bytes = 2048,
               std::string dir = "") {
    // Without an explicit dir the build lives at {slug}/{build}; dir lets a test put it elsewhere.
    if (dir.empty()) dir = slug + "/" + build;
    Json files = Json::array();
    // Each file's content names the build, for example "bin/game of 7", so no two builds share a
    // hash.
    for (const char* path : {"bin/game", "data/a.pak"}) {
      const std::string content = std::string(path) + " of " + build;
      box.write("games/" + dir + "/" + path, content);
      files.push_back(
          {{"path", path}, {"sha256", sha256_hex(content)}, {"bytes", content.size()}, {"executable", false}});
    }
    // total_bytes comes from the bytes argument, not the files, so list and prune print whatever
    // size the test chose: the default 2048 shows as 2.0 KB.
    box.write("games/" + dir + "/.vey-install.json", pretty_json({{"slug", slug},
                                                                  {"build", build},
                                                                  {"files", files},
                                                                  {"total_bytes", bytes},
                                                                  {"platform", "any"},
                                                                  {"depot_digest", "0x" + std::string(64, '0')},
                                                                  {"root", "https://x"}}) +
                                                         "\n");
    // Setting the directory's access and modification times comes last, because writing the files
    // and receipt above would otherwise move its mtime; prune picks the newest build by this time.
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, box.path("games/" + dir).c_str(), times, 0);
  }
  // No --host is passed, so a command that fetches anything needs a full URL.
  ProcessResult vey(std::vector<std::string> args) {
    std::vector<std::string> all{"--games", games.string()};
    all.insert(all.end(), args.begin(), args.end());
    ProcessOptions options;
    options.args = std::move(all);
    options.env = isolated_env(box.root());
    return run_process(vey_binary(), options);
  }
  // Absolute path of a directory under games, as the CLI prints it.
  std::string dir(const std::string& rel) { return (games / rel).string(); }

  Sandbox box;
  fs::path games = box.path("games");
};

TEST_F(InstalledCli, ListTextAndJson) {
  auto empty = vey({"list"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "nothing installed in " + games.string() + "\n");
  EXPECT_EQ(vey({"list", "--json"}).out, "[]\n");

  lay_out("korvo", "b9", 1000);
  lay_out("korvo", "b10", 1000, 1536);
  // 5 << 30 is 5368709120 bytes, printed as 5.0 GB; the long build name pushes the size column
  // right rather than being cut.
  lay_out("lantern", "release-candidate-7", 1000, std::uint64_t{5} << 30);
  // A staging directory from a crashed install and a directory without a receipt must both stay
  // out of the list.
  box.write("games/korvo/.korvo-b11-aB3dE9/bin/game", "half");  // a crashed install
  box.write("games/korvo/mine/notes.txt", "not a build");
  auto list = vey({"list"});
  EXPECT_EQ(list.status, 0);
  // Builds sort by name as text, so b10 comes before b9.
  EXPECT_EQ(list.out, "korvo            b10              1.5 KB  " + dir("korvo/b10") +
                          "\n"
                          "korvo            b9               2.0 KB  " +
                          dir("korvo/b9") +
                          "\n"
                          "lantern          release-candidate-7     5.0 GB  " +
                          dir("lantern/release-candidate-7") + "\n");
  // The global flag also works before the subcommand, and JSON bytes carries the raw total_bytes.
  EXPECT_EQ(vey({"--json", "list"}).out, pretty_json(Json::array({{{"build", "b10"},
                                                                   {"bytes", 1536},
                                                                   {"depot_digest", "0x" + std::string(64, '0')},
                                                                   {"path", dir("korvo/b10")},
                                                                   {"platform", "any"},
                                                                   {"slug", "korvo"}},
                                                                  {{"build", "b9"},
                                                                   {"bytes", 2048},
                                                                   {"depot_digest", "0x" + std::string(64, '0')},
                                                                   {"path", dir("korvo/b9")},
                                                                   {"platform", "any"},
                                                                   {"slug", "korvo"}},
                                                                  {{"build", "release-candidate-7"},
                                                                   {"bytes", 5368709120},
                                                                   {"depot_digest", "0x" + std::string(64, '0')},
                                                                   {"path", dir("lantern/release-candidate-7")},
                                                                   {"platform", "any"},
                                                                   {"slug", "lantern"}}})) +
                                             "\n");
}

TEST_F(InstalledCli, VerifyOneOrEveryBuild) {
  lay_out("korvo", "7", 1000);
  lay_out("korvo", "8", 1000);
  // A file the player added beside the build is not counted, so build 7 still reports 2 files.
  box.write("games/korvo/7/saves/slot1", "the player's save");
  auto intact = vey({"verify", "korvo", "7"});
  EXPECT_EQ(intact.status, 0);
  EXPECT_EQ(intact.out, "korvo 7  2 files, every hash matches\n");

  fs::remove(games / "korvo/8/bin/game");
  box.write("games/korvo/8/data/a.pak", "tampered");
  // With a build named, only that build is checked.
  EXPECT_EQ(vey({"verify", "korvo", "7"}).status, 0);  // only build 7 is checked
  auto both = vey({"verify", "korvo"});
  // Any damaged build makes verify exit 1; the report gives missing and changed counts, then each
  // path.
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out,
            "korvo 7  2 files, every hash matches\n"
            "korvo 8  1 missing, 1 changed\n"
            "    bin/game\n"
            "    data/a.pak\n");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each bad request exits 1 with one line on stderr; an absent build is reported as the slug
  // having nothing installed.
  for (const auto& [args, err] :
       {Case{{"verify", "ghost"}, "vey: ghost: nothing installed\n"},
        Case{{"verify", "korvo", "9"}, "vey: korvo: nothing installed\n"}, Case{{"verify"}, "vey: needs a slug\n"}}) {
    auto r = vey(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
  }
}

TEST_F(InstalledCli, PruneKeepsTheNewestByTime) {
  // Times, not names, decide which build is newest: b2 at 3000 is kept over b9 at 2000 and b10 at
  // 1000.
  lay_out("korvo", "b2", 3000);
  lay_out("korvo", "b10", 1000);
  // 1 << 20 bytes prints as 1.0 MB.
  lay_out("korvo", "b9", 2000, 1u << 20);
  lay_out("other", "1", 5000);
  box.write("games/korvo/mine/notes.txt", "not a build");
  // A dry run only reports; b10 is still on disk afterwards.
  auto dry = vey({"prune", "korvo", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, "would remove build b10 (2.0 KB)\nwould remove build b9 (1.0 MB)\n");
  EXPECT_TRUE(fs::exists(games / "korvo/b10"));

  auto prune = vey({"prune", "korvo"});
  EXPECT_EQ(prune.status, 0);
  EXPECT_EQ(prune.out, "   remove build b10 (2.0 KB)\n   remove build b9 (1.0 MB)\n");
  EXPECT_FALSE(fs::exists(games / "korvo/b10"));
  EXPECT_FALSE(fs::exists(games / "korvo/b9"));
  EXPECT_TRUE(fs::exists(games / "korvo/b2"));
  // Prune leaves directories without a receipt, and other slugs, alone.
  EXPECT_TRUE(fs::exists(games / "korvo/mine/notes.txt"));
  EXPECT_TRUE(fs::exists(games / "other/1"));
  // With one build left, prune has nothing to remove.
  EXPECT_EQ(vey({"prune", "korvo"}).out, "korvo: only build b2 is installed\n");
  EXPECT_EQ(vey({"prune", "ghost"}).err, "vey: ghost: nothing installed\n");
}

TEST_F(InstalledCli, UninstallOneBuild) {
  lay_out("korvo", "1", 1000);
  lay_out("korvo", "2", 1000);
  auto r = vey({"uninstall", "korvo", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "removed korvo 1\n");
  EXPECT_FALSE(fs::exists(games / "korvo/1"));
  EXPECT_TRUE(fs::exists(games / "korvo/2"));
  EXPECT_EQ(vey({"uninstall", "korvo", "2"}).status, 0);
  EXPECT_TRUE(fs::is_directory(games / "korvo"));  // the slug directory stays
  auto again = vey({"uninstall", "korvo", "2"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vey: korvo 2: not installed\n");
  // Uninstall needs both a slug and a build.
  EXPECT_EQ(vey({"uninstall", "korvo"}).err, "vey: needs a build\n");
}

TEST_F(InstalledCli, DigestOfAFileOrUrl) {
  // The depot carries notary and signature fields; the same bytes read from a file or fetched by
  // URL must give the same digest.
  const std::string doc = R"({"root":"https://x","files":[{"path":"a","bytes":1}],"notary":{"z":1},"signature":"s"})";
  const std::string want = "0xa85fed589000cdf10d2cbf685773e673295e969c05b7a6e78ebc976e04045864\n";
  auto file = vey({"digest", box.write("depot.json", doc).string()});
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, want);

  // A local origin, since this fixture has none; URLs are passed in full.
  FakeOrigin origin;
  origin.on("GET", "/korvo/depot.json", Reply::text(doc, 200, "application/json"));
  origin.on("GET", "/float.json", Reply::text(R"({"files":[{"bytes":1.5}]})", 200, "application/json"));
  EXPECT_EQ(vey({"digest", origin.base() + "/korvo/depot.json"}).out, want);

  // A number with a fraction in the depot is refused rather than digested.
  auto floaty = vey({"digest", origin.base() + "/float.json"});
  EXPECT_EQ(floaty.status, 1);
  EXPECT_EQ(floaty.err,
            "vey: depot field files[0].bytes is a float (1.5); the digest accepts integers and strings only\n");
  // A missing URL reports the origin's HTTP status.
  auto missing = vey({"digest", origin.base() + "/nothing.json"});
  EXPECT_EQ(missing.err, "vey: the origin answered 404\n");
  EXPECT_EQ(vey({"digest"}).err, "vey: needs a depot\n");
}

}  // namespace
}  // namespace vey::testing
