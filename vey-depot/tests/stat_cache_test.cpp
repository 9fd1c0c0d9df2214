/*
 * Tests StatCache, which maps a file's stat data to a SHA-256 hex digest and persists that map in
 * a text file. Constructing a cache from a path loads it, record adds entries, lookup and holds
 * answer from stat data, and save writes the file back. The tests cover entries surviving into a
 * new instance, save dropping entries that can no longer match, and a damaged or missing file
 * costing only entries, never failing.
 */
#include "vey/depot/stat_cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "vey/core/files.h"
#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;

// 64 hex characters, the length of a SHA-256 hex digest. record ignores text that is not of this
// form.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');

// If stat fails, the test is marked failed and the zeroed struct is returned, so later checks
// still run.
struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st;
}

TEST(StatCache, KeepsHashesByStatDataAcrossRuns) {
  testing::Sandbox box;
  const fs::path a = box.write("a", "aaa");
  const fs::path b = box.write("b", "bbb");
  const fs::path file = box.path("state/stat-cache");
  {
    StatCache cache(file);
    EXPECT_EQ(cache.size(), 0u);
    cache.record(stat_of(a), kShaA);
    cache.record(stat_of(b), kShaB);
    // A directory is not a regular file, so record ignores it, as the size of 2 after reload
    // confirms.
    cache.record(stat_of(box.root()), kShaA);  // not a regular file: ignored
    cache.record(stat_of(b), "not a hash");    // ignored
    cache.save();
  }
  StatCache again(file);
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(again.lookup(stat_of(a)), kShaA);
  EXPECT_EQ(again.lookup(stat_of(b)), kShaB);
  // Asked whether a file holds a hash: yes, no (another hash, or text that is no hash), or unknown.
  EXPECT_EQ(again.holds(stat_of(b), kShaB), true);
  EXPECT_EQ(again.holds(stat_of(b), kShaA), false);
  EXPECT_EQ(again.holds(stat_of(b), "bb"), false);
  EXPECT_EQ(again.holds(stat_of(box.root()), kShaA), std::nullopt);
  // Any change to the file changes its stat data, and the entry no longer answers.
  { std::ofstream(a, std::ios::app) << "more"; }
  EXPECT_EQ(again.lookup(stat_of(a)), std::nullopt);
  EXPECT_EQ(again.holds(stat_of(a), kShaA), std::nullopt);
}

TEST(StatCache, SavingKeepsOnlyTheNewestEntryOfAFile) {
  testing::Sandbox box;
  const fs::path a = box.write("a", "aaa");
  const fs::path b = box.write("b", "bbb");
  const fs::path file = box.path("stat-cache");
  {
    StatCache cache(file);
    cache.record(stat_of(a), kShaA);
    cache.record(stat_of(b), kShaB);
    cache.save();
  }
  { std::ofstream(a, std::ios::app) << "more"; }
  {
    StatCache cache(file);
    cache.record(stat_of(a), kShaB);
    // 3 entries: the loaded entries for a's old state and for b, plus the new entry for a.
    EXPECT_EQ(cache.size(), 3u);
    cache.save();
  }
  // The entry for what `a` held before can never answer again and is gone; `b` is untouched.
  StatCache again(file);
  // After save and reload, only a's new entry and b's entry remain.
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(again.lookup(stat_of(a)), kShaB);
  EXPECT_EQ(again.lookup(stat_of(b)), kShaB);
}

TEST(StatCache, DamageOnlyCostsEntries) {
  testing::Sandbox box;
  const fs::path a = box.write("a", "aaa");
  const struct stat st = stat_of(a);
  // Builds one line in the cache's text form: device, inode, size, mtime in nanoseconds, ctime in
  // nanoseconds, then the hash.
  auto line = [&](const std::string& sha) {
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec) + " " + sha;
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"good", "vey-stat-cache 1\n" + line(kShaA) + "\n", kShaA},
      {"garbage around it", "vey-stat-cache 1\nnonsense\n1 2 3\n" + line(kShaA) + "\n" + line("zz") + "\n", kShaA},
      {"torn last line", "vey-stat-cache 1\n" + line(kShaA), std::nullopt},
      {"no header", line(kShaA) + "\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same "cache" file and loads it into a fresh cache.
    StatCache cache(box.write("cache", c.text));
    EXPECT_EQ(cache.lookup(st), c.found);
  }
  // A missing file, even one inside a missing directory, just gives an empty cache.
  StatCache missing(box.path("nowhere/cache"));
  EXPECT_EQ(missing.size(), 0u);
}

}  // namespace
}  // namespace vey::depot
