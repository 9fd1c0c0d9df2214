/*
 * Tests verify_build, remove_build and superseded_builds on build directories written by hand in a
 * Sandbox. make_build writes three files and a receipt listing them, reads the receipt back from
 * disk and turns it into an InstalledBuild, so read_receipt and installed_build_from are exercised
 * as well.
 */
#include "vey/depot/installed.h"

#include <gtest/gtest.h>

#include <array>

#include "vey/depot/install_layout.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;

// A hand-made build directory with a receipt for files a, b/c and d.
InstalledBuild make_build(const testing::Sandbox& box, const std::string& build) {
  const std::string dir = "games/korvo/" + build;
  Json files = Json::array();
  for (const char* path : {"a", "b/c", "d"}) {
    box.write(dir + "/" + path, std::string("content of ") + path);
    // Every entry claims 1 byte although the contents are longer; the intact case below still
    // expects every hash to match.
    files.push_back({{"path", path}, {"sha256", vault::sha256_hex(std::string("content of ") + path)}, {"bytes", 1}});
  }
  box.write(dir + "/.vey-install.json", pretty_json({{"slug", "korvo"}, {"build", build}, {"files", files}}));
  return *installed_build_from(*read_receipt(box.path(dir)), box.path(dir));
}

TEST(Verify, ReportsWhatChanged) {
  testing::Sandbox box;
  InstalledBuild b = make_build(box, "7");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string summary;
    bool passed;
    std::vector<std::string> missing, changed, extra;
  };
  const fs::path dir = b.dir;
  // The cases share one directory and damage builds up from case to case, so each case's expected
  // lists carry over what earlier cases did.
  const std::array cases{
      Case{"intact", [] {}, "3 files, every hash matches", true, {}, {}, {}},
      Case{"extra files only",
           [&] {
             box.write("games/korvo/7/saves/slot1", "x");
             box.write("games/korvo/7/z", "y");
           },
           "3 files, every hash matches",
           true,
           {},
           {},
           {"saves/slot1", "z"}},
      Case{"missing and extra",
           [&] { fs::remove(dir / "b/c"); },
           "1 missing, 2 not in the depot",
           false,
           {"b/c"},
           {},
           {"saves/slot1", "z"}},
      Case{"changed",
           [&] { box.write("games/korvo/7/d", "tampered"); },
           "1 missing, 1 changed, 2 not in the depot",
           false,
           {"b/c"},
           {"d"},
           {"saves/slot1", "z"}},
      Case{"a directory where a file was",
           [&] {
             // A directory where a listed file was is reported as missing, not changed.
             fs::remove(dir / "a");
             fs::create_directories(dir / "a");
           },
           "2 missing, 1 changed, 2 not in the depot",
           false,
           {"a", "b/c"},
           {"d"},
           {"saves/slot1", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    auto report = verify_build(b);
    EXPECT_EQ(report.summary(), c.summary);
    EXPECT_EQ(report.passed(), c.passed);
    EXPECT_EQ(report.missing, c.missing);
    EXPECT_EQ(report.changed, c.changed);
    // Extra paths come back relative to the build directory, listed in the order shown.
    EXPECT_EQ(report.not_in_depot, c.extra);
  }
  // Without the receipt, verification fails whatever the files are.
  fs::remove(dir / kReceiptName);
  auto gone = verify_build(b);
  EXPECT_FALSE(gone.passed());
  EXPECT_EQ(gone.summary(), "no install receipt — not installed by this launcher");
}

TEST(RemoveBuild, OnlyWithAReceipt) {
  testing::Sandbox box;
  InstalledBuild b = make_build(box, "7");
  box.write("games/korvo/mine/notes.txt", "the player's own");
  // A directory with the receipt's name does not count as a receipt.
  fs::create_directories(box.path("games/korvo/odd/.vey-install.json"));
  // Refused: a directory with no receipt, a receipt that is a directory, and a directory that does
  // not exist.
  for (const char* dir : {"games/korvo/mine", "games/korvo/odd", "games/korvo/absent"}) {
    auto r = remove_build(box.path(dir));
    ASSERT_FALSE(r) << dir;
    EXPECT_EQ(r.error(), box.path(dir).string() + " has no install receipt — refusing to delete it");
  }
  EXPECT_TRUE(fs::exists(box.path("games/korvo/mine/notes.txt")));
  ASSERT_TRUE(remove_build(b.dir));
  EXPECT_FALSE(fs::exists(b.dir));
  // Only the build directory goes; its slug directory is kept.
  EXPECT_TRUE(fs::exists(box.path("games/korvo")));
}

TEST(Prune, EverythingButTheNewestName) {
  auto b = [](std::string slug, std::string build) {
    InstalledBuild out;
    out.slug = std::move(slug);
    out.build = std::move(build);
    return out;
  };
  // The same build name can sit in two directories (a build copied by hand): both are kept.
  std::vector<InstalledBuild> scanned{b("korvo", "1"), b("korvo", "3"), b("other", "1"), b("korvo", "2"),
                                      b("korvo", "3")};
  std::vector<std::string> doomed;
  // Keeping korvo/3 marks the other korvo build names in scan order; the other slug and both
  // copies named 3 are left alone.
  for (const auto& d : superseded_builds(scanned, scanned[1])) doomed.push_back(d.slug + "/" + d.build);
  EXPECT_EQ(doomed, (std::vector<std::string>{"korvo/1", "korvo/2"}));
}

}  // namespace
}  // namespace vey::depot
