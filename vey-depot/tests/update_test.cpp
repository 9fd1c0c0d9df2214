#include "vey/depot/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "vey/depot/depot_digest.h"
#include "vey/depot/install.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/sizes.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;
using testing::FakeOrigin;
using testing::Reply;

Json file_entry(const std::string& path, const std::string& content, bool executable = false) {
  return {
      {"path", path}, {"sha256", vault::sha256_hex(content)}, {"bytes", content.size()}, {"executable", executable}};
}

// Build "1" has a game, a shared data file and one of its own; build "2" changes the game.
Json depot_doc(const std::string& root, const std::string& build, const std::string& game) {
  return {{"slug", "korvo"},
          {"build", build},
          {"root", root},
          {"files",
           {file_entry("bin/korvo", game, true), file_entry("data/shared.pak", std::string(5000, 's')),
            file_entry("data/b" + build + ".pak", "only " + build)}},
          {"launch", {{"exec", "bin/korvo"}}}};
}

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    for (const char* build : {"1", "2"}) {
      origin.on("GET", std::string("/files/") + build + "/bin/korvo", Reply::text(std::string("game ") + build));
      origin.on("GET", std::string("/files/") + build + "/data/shared.pak", Reply::text(std::string(5000, 's')));
      origin.on("GET", std::string("/files/") + build + "/data/b" + build + ".pak",
                Reply::text(std::string("only ") + build));
    }
  }

  Json published(const std::string& build) {
    return depot_doc(origin.base() + "/files/" + build, build, "game " + build);
  }
  Manifest manifest_for(const std::string& depot_path) {
    auto m =
        parse_manifest(Json{{"slug", "korvo"},
                            {"name", "Korvo"},
                            {"builds", {{{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", depot_path}}}}});
    EXPECT_TRUE(m);
    resolve_links(*m, origin.base());
    return *m;
  }
  UpdateCheck check(const std::string& depot_path, const std::vector<std::string>& retired = {}) {
    return check_update(manifest_for(depot_path), "linux-x86_64", games, true, client, retired);
  }
  void install(const std::string& build) {
    auto d = parse_depot(published(build), true);
    ASSERT_TRUE(d) << d.error();
    ASSERT_TRUE(install_build(*d, games, client, {}));
  }

  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
  testing::Sandbox box;
  fs::path games = box.path("games");
};

TEST_F(UpdateTest, EveryState) {
  origin.on("GET", "/depot-1.json", Reply::json(published("1")));
  origin.on("GET", "/depot-2.json", Reply::json(published("2")));

  auto none = check_update(manifest_for("/depot-1.json"), "win-x86_64", games, true, client);
  EXPECT_TRUE(none.is<UpdateCheck::Unpublished>());
  EXPECT_EQ(state_text(none), "no desktop build published yet");

  auto fresh = check("/depot-1.json");
  ASSERT_TRUE(fresh.is<UpdateCheck::NotInstalled>());
  EXPECT_TRUE(fresh.as<UpdateCheck::NotInstalled>()->published);
  ASSERT_TRUE(fresh.depot);
  EXPECT_EQ(fresh.depot->build, "1");
  EXPECT_EQ(state_text(fresh), "not installed");
  EXPECT_EQ(state_json(fresh), Json({{"published", true}, {"state", "not-installed"}}));

  install("1");
  auto current = check("/depot-1.json");
  ASSERT_TRUE(current.is<UpdateCheck::Current>());
  EXPECT_EQ(current.as<UpdateCheck::Current>()->build, "1");
  EXPECT_EQ(current.as<UpdateCheck::Current>()->depot_digest, *depot_digest(published("1")));
  EXPECT_EQ(state_text(current), "up to date (build 1)");

  auto stale_check = check("/depot-2.json");
  ASSERT_TRUE(stale_check.is<UpdateCheck::Stale>()) << stale_check.reason();
  const UpdateCheck::Stale& stale = *stale_check.as<UpdateCheck::Stale>();
  EXPECT_EQ(stale.from, "1");
  EXPECT_EQ(stale.to, "2");
  EXPECT_EQ(stale.from_digest, *depot_digest(published("1")));
  EXPECT_EQ(stale.to_digest, *depot_digest(published("2")));
  EXPECT_EQ(stale.reuse_bytes, 5000u);
  EXPECT_EQ(stale.fetch_bytes, 6u + 6u);
  EXPECT_EQ(stale.reused_files, 1u);
  EXPECT_EQ(state_text(stale_check),
            "update available: 1 → 2 — 12 B to fetch, 4.9 KB reused from builds already on disk (1 files)");
  EXPECT_EQ(state_json(stale_check), Json({{"fetch_bytes", 12},
                                           {"from", "1"},
                                           {"from_digest", stale.from_digest},
                                           {"reuse_bytes", 5000},
                                           {"reused_files", 1},
                                           {"state", "stale"},
                                           {"to", "2"},
                                           {"to_digest", stale.to_digest}}));

  // The same build name with other content: the depot changed under it.
  Json changed = published("1");
  changed["files"][2] = file_entry("data/b1.pak", "only 1, again");
  origin.on("GET", "/depot-1b.json", Reply::json(changed));
  auto moved = check("/depot-1b.json");
  ASSERT_TRUE(moved.is<UpdateCheck::Stale>());
  EXPECT_EQ(state_text(moved), "the published depot for build 1 changed — 4.9 KB to fetch");

  // Nothing published for this machine, but something installed: current with what is there.
  auto gone = check_update(manifest_for("/depot-1.json"), "mac-arm64", games, true, client);
  ASSERT_TRUE(gone.is<UpdateCheck::Current>());
  EXPECT_EQ(gone.as<UpdateCheck::Current>()->build, "1");
  EXPECT_FALSE(gone.depot);
}

TEST_F(UpdateTest, UnknownStatesSayWhy) {
  Json floaty = published("1");
  floaty["rating"] = 4.5;
  Json https_only = published("1");
  origin.on("GET", "/404.json", Reply::empty(404));
  origin.on("GET", "/html.json", Reply::html("<html>"));
  origin.on("GET", "/empty.json", Reply::json(Json::object()));
  origin.on("GET", "/float.json", Reply::json(floaty));
  struct Case {
    std::string link;
    std::string reason;  // its beginning
  };
  const std::array cases{
      Case{"/404.json", "the origin answered 404"},
      Case{"/html.json", "the depot at " + origin.base() + "/html.json is not JSON: "},
      Case{"/empty.json", "the published depot did not parse: depot root must be https, got nothing"},
      Case{"/float.json",
           "the published depot has no computable digest: depot field rating is a float (4.5); the digest "
           "accepts integers and strings only"},
      Case{"http://127.0.0.1:1/depot.json", "could not reach it — "},
  };
  for (const auto& [link, reason] : cases) {
    auto c = check(link);
    ASSERT_TRUE(c.is<UpdateCheck::Unknown>()) << link;
    EXPECT_TRUE(c.reason().starts_with(reason)) << c.reason();
    EXPECT_EQ(state_text(c), "could not check for updates — " + c.reason());
    EXPECT_EQ(state_json(c), Json({{"reachable", false}, {"state", "unknown"}, {"why", c.reason()}}));
  }
  // An http root needs --allow-insecure.
  origin.on("GET", "/depot-1.json", Reply::json(https_only));
  auto strict = check_update(manifest_for("/depot-1.json"), "linux-x86_64", games, false, client);
  EXPECT_EQ(strict.reason(), "the published depot did not parse: depot root must be https, got http");
}

TEST_F(UpdateTest, RetiredRootIsReplacedByTheDepotsOwnHost) {
  Json doc = published("1");
  doc["root"] = "https://Depot.Retired.example:8443/files/1";
  origin.on("GET", "/depot-1.json", Reply::json(doc));
  auto c = check("/depot-1.json", {"depot.retired.example"});
  ASSERT_TRUE(c.is<UpdateCheck::NotInstalled>()) << c.reason();
  EXPECT_EQ(c.replaced_root, "https://Depot.Retired.example:8443/files/1");
  EXPECT_EQ(c.depot->root, origin.base() + "/files/1");
  // The digest is over the document as published.
  ASSERT_TRUE(install_build(*c.depot, games, client, *c.plan));
  auto scanned = scan_installs(games);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].root, origin.base() + "/files/1");
  EXPECT_EQ(scanned[0].depot_digest, *depot_digest(doc));

  // Not replaced when the host is not listed, or when the depot itself came from a retired host.
  EXPECT_FALSE(check("/depot-1.json", {"other.example"}).replaced_root);
  EXPECT_FALSE(check("/depot-1.json", {"depot.retired.example", "127.0.0.1"}).replaced_root);
}

TEST_F(UpdateTest, ReuseTrustsOnlyWhatStillHashes) {
  install("1");
  auto d2 = *parse_depot(published("2"), true);
  auto plan = plan_reuse(d2, games);
  ASSERT_EQ(plan.sources.size(), 1u);
  EXPECT_EQ(plan.sources.begin()->second, (games / "korvo/1/data/shared.pak").string());
  EXPECT_EQ(fetch_summary(plan), "12 B to fetch, 4.9 KB reused from builds already on disk (1 files)");

  // Its own build is never a source, so reinstalling fetches everything.
  auto d1 = *parse_depot(published("1"), true);
  EXPECT_TRUE(plan_reuse(d1, games).sources.empty());

  // The reused file is copied, checked, and independent of its source.
  std::vector<std::string> reused;
  auto dir = install_build(d2, games, client, plan, [&](const FileDone& d) {
    if (d.reused) reused.emplace_back(d.path);
  });
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(reused, std::vector<std::string>{"data/shared.pak"});
  EXPECT_EQ(origin.count("GET", "/files/2/data/shared.pak"), 0u);
  std::ofstream(games / "korvo/1/data/shared.pak", std::ios::app) << "modded";
  EXPECT_EQ(vault::sha256_file_hex(*dir / "data/shared.pak").value_or(""), vault::sha256_hex(std::string(5000, 's')));

  // A modified candidate is not reused.
  fs::remove_all(*dir);
  EXPECT_TRUE(plan_reuse(d2, games).sources.empty());
  EXPECT_EQ(plan_reuse(d2, games).fetch_bytes, 5012u);
}

// Of the files that may hold a hash, the first in scan order that is there stands for it: a path
// no depot may name, or a file gone since its receipt was written, is passed over.
TEST_F(UpdateTest, FirstFileThatIsThereStandsForAHash) {
  install("1");
  const std::string shared(5000, 's');
  const fs::path zero = games / "korvo/0";  // scanned before build 1
  fs::create_directories(zero);
  { std::ofstream(zero / "kept.pak") << shared; }
  { std::ofstream(zero / "game") << "game 2"; }
  Json receipt = {{"slug", "korvo"}, {"build", "0"}, {"depot_digest", "0x0"}, {"files", Json::array()}};
  for (const char* path : {"../1/data/shared.pak", "gone.pak", "kept.pak"}) {
    receipt["files"].push_back(file_entry(path, shared));
  }
  receipt["files"].push_back(file_entry("game", "game 2"));
  { std::ofstream(zero / kReceiptName) << receipt.dump(); }
  auto d2 = *parse_depot(published("2"), true);

  auto plan = plan_reuse(d2, games);
  ASSERT_EQ(plan.reused_files, 2u);
  auto source = plan.sources.find(vault::sha256_hex(shared));
  ASSERT_NE(source, plan.sources.end());
  EXPECT_EQ(source->second, (zero / "kept.pak").string());
  EXPECT_EQ(plan.sources.find(vault::sha256_hex("game 2"))->second, (zero / "game").string());
  EXPECT_EQ(plan.sources.find(std::string(64, '0')), plan.sources.end());
  EXPECT_EQ(fetch_summary(plan), "6 B to fetch, 4.9 KB reused from builds already on disk (2 files)");
  // A copy holds its own texts.
  ReusePlan copy = plan;
  plan = {};
  EXPECT_EQ(copy.sources.find(vault::sha256_hex(shared))->second, (zero / "kept.pak").string());

  fs::remove(zero / "kept.pak");
  plan = plan_reuse(d2, games);
  EXPECT_EQ(plan.sources.find(vault::sha256_hex(shared))->second, (games / "korvo/1/data/shared.pak").string());
}

// Planning against a depot document gives the figures planning against that build on disk
// gives, including content listed twice and the cases where nothing is kept.
TEST_F(UpdateTest, PlanAgainstADepotMatchesThePlanOnDisk) {
  install("1");
  Json next = published("2");
  next["files"].push_back(file_entry("data/copy.pak", std::string(5000, 's')));
  next["files"].push_back(file_entry("data/b1.pak", "only 1"));
  auto d1 = *parse_depot(published("1"), true);
  auto d2 = *parse_depot(next, true);
  const ReusePlan on_disk = plan_reuse(d2, games);
  const ReusePlan against = plan_against(d2, d1);
  EXPECT_EQ(against.fetch_bytes, on_disk.fetch_bytes);
  EXPECT_EQ(against.reuse_bytes, on_disk.reuse_bytes);
  EXPECT_EQ(against.reused_files, on_disk.reused_files);
  EXPECT_EQ(fetch_summary(against), "12 B to fetch, 9.8 KB reused from builds already on disk (2 files)");

  // Its own build name, or another title, keeps nothing.
  EXPECT_EQ(fetch_summary(plan_against(d1, d1)), fetch_summary(plan_reuse(d1, games)));
  Json other = published("2");
  other["slug"] = "wren";
  EXPECT_EQ(plan_against(*parse_depot(other, true), d1).reused_files, 0u);
}

// A candidate that changes after planning, or whose stat data the cache vouches for although its
// content changed in place (times put back), is caught by the hash of the copy: that one file is
// downloaded instead and the install goes on.
TEST_F(UpdateTest, ChangedCandidateIsDownloadedInstead) {
  install("1");
  const fs::path candidate = games / "korvo/1/data/shared.pak";
  auto d2 = *parse_depot(published("2"), true);
  for (bool lying_cache : {false, true}) {
    SCOPED_TRACE(lying_cache);
    fs::remove_all(games / "korvo/2");
    { std::ofstream(candidate, std::ios::trunc) << std::string(5000, 's'); }
    StatCache cache;
    auto plan = plan_reuse(d2, games, &cache);
    ASSERT_EQ(plan.reused_files, 1u);
    struct stat before {};
    ASSERT_EQ(::stat(candidate.c_str(), &before), 0);
    { std::fstream(candidate, std::ios::in | std::ios::out) << "changed"; }  // same size, in place
    if (lying_cache) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, candidate.c_str(), times, 0), 0);
      struct stat after {};
      ASSERT_EQ(::stat(candidate.c_str(), &after), 0);
      cache.record(after, vault::sha256_hex(std::string(5000, 's')));
      // Planned from the cache alone: the changed file is not read.
      plan = plan_reuse(d2, games, &cache);
      ASSERT_EQ(plan.reused_files, 1u);
    }
    const std::size_t fetched = origin.count("GET", "/files/2/data/shared.pak");
    std::vector<std::string> reused;
    auto dir = install_build(d2, games, client, plan, [&](const FileDone& d) {
      if (d.reused) reused.emplace_back(d.path);
    });
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(origin.count("GET", "/files/2/data/shared.pak"), fetched + 1);
    EXPECT_EQ(vault::sha256_file_hex(*dir / "data/shared.pak").value_or(""), vault::sha256_hex(std::string(5000, 's')));
  }
}

// Without a cache, a file of an installed build that has not changed since its receipt was
// written is planned from the receipt without reading it; a file changed since is read. Either
// way the install's copy is hashed, so a receipt that vouches wrongly (here: touched by hand
// after the file changed in place) costs one download, not a wrong file.
TEST_F(UpdateTest, ReceiptVouchesOnlyForFilesUnchangedSinceIt) {
  install("1");
  const fs::path candidate = games / "korvo/1/data/shared.pak";
  const fs::path receipt = games / "korvo/1" / kReceiptName;
  auto d2 = *parse_depot(published("2"), true);
  EXPECT_EQ(plan_reuse(d2, games).reused_files, 1u);

  { std::fstream(candidate, std::ios::in | std::ios::out) << "changed"; }  // same size, in place
  auto set_receipt_time = [&](long seconds_from_now) {
    timespec t{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &t), 0);
    t.tv_sec += seconds_from_now;
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, receipt.c_str(), times, 0), 0);
  };
  struct Case {
    const char* name;
    long receipt_time;  // seconds from now
    std::uint64_t planned;
  };
  for (const Case& c : {Case{"installed an hour before the change: read, not reused", -3600, 0},
                        Case{"receipt touched after the change: vouched for, unread", 1, 1}}) {
    SCOPED_TRACE(c.name);
    set_receipt_time(c.receipt_time);
    auto plan = plan_reuse(d2, games);
    EXPECT_EQ(plan.reused_files, c.planned);
    fs::remove_all(games / "korvo/2");
    const std::size_t fetched = origin.count("GET", "/files/2/data/shared.pak");
    auto dir = install_build(d2, games, client, plan);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(origin.count("GET", "/files/2/data/shared.pak"), fetched + 1);
    EXPECT_EQ(vault::sha256_file_hex(*dir / "data/shared.pak").value_or(""), vault::sha256_hex(std::string(5000, 's')));
  }
}

TEST(FormatSize, Units) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const std::array cases{
      Case{0, "0 B"},
      Case{1023, "1023 B"},
      Case{1024, "1.0 KB"},
      Case{1536, "1.5 KB"},
      Case{1048575, "1024.0 KB"},
      Case{1048576, "1.0 MB"},
      Case{1073741824, "1.0 GB"},
      Case{1649267441664, "1.5 TB"},
      Case{std::uint64_t{1} << 50, "1024.0 TB"},
      Case{std::uint64_t{1} << 60, "1048576.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(StateText, Words) {
  UpdateCheck c;
  c.state = UpdateCheck::NotInstalled{};
  EXPECT_EQ(state_text(c), "not installed, and no desktop build is published yet");
  EXPECT_EQ(state_json(c), Json({{"published", false}, {"state", "not-installed"}}));
  c.state = UpdateCheck::Unpublished{};
  EXPECT_EQ(state_json(c), Json({{"state", "unpublished"}}));
}

}  // namespace
}  // namespace vey::depot
