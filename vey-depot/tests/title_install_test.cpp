// The install both programs run: what its sink hears, how each check ends it, and a cancel that
// keeps what was fetched for the next attempt.
#include "vey/depot/title_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vey/depot/depot_digest.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeOrigin;
using testing::Reply;

// The game is a shell script marked executable in the depot. The 200000-byte levels file is the
// transfer the cancel test holds back.
const std::string kGame = "#!/bin/sh\nexit 0\n";
const std::string kLevels(200000, 'L');

// Build "1" of korvo, with each file's sha256 and byte count computed from the same strings the
// origin serves, so downloads verify.
Json depot_doc(const std::string& root) {
  return {
      {"slug", "korvo"},
      {"build", "1"},
      {"root", root},
      {"files",
       {{{"path", "bin/korvo"}, {"sha256", vault::sha256_hex(kGame)}, {"bytes", kGame.size()}, {"executable", true}},
        {{"path", "data/levels.pak"}, {"sha256", vault::sha256_hex(kLevels)}, {"bytes", kLevels.size()}}}},
      {"launch", {{"exec", "bin/korvo"}}}};
}

// Records what a front end would draw.
struct Recorder : InstallSink {
  std::vector<std::string> events;
  std::vector<std::string> files;
  std::size_t byte_events = 0;
  // When set, the token is cancelled as soon as the first file finishes.
  CancelToken* raise = nullptr;

  void checked(const UpdateCheck& check) override { events.push_back("checked: " + state_text(check)); }
  void planned(const UpdateCheck&, const ReusePlan& plan) override {
    events.push_back("planned: " + fetch_summary(plan));
  }
  void file_done(const FileDone& done) override {
    files.emplace_back(done.path);
    if (raise != nullptr) raise->cancel();
  }
  void bytes(const TransferProgress& p) override {
    ++byte_events;
    // Progress must never report more bytes done than the total.
    EXPECT_LE(p.done, p.total);
  }
};

class TitleInstallTest : public ::testing::Test {
 protected:
  // The depot and the game file are served for every test. levels.pak is registered by each test,
  // so each test chooses its delay. allow_insecure is set because the fake origin's links are not
  // https.
  TitleInstallTest() {
    origin.on("GET", "/depot-1.json", Reply::json(depot_doc(origin.base() + "/files")));
    origin.on("GET", "/files/bin/korvo", Reply::text(kGame));
    options.platform = "linux-x86_64";
    options.install_root = games;
    options.allow_insecure = true;
    options.parallel = 1;
  }
  // One native linux-x86_64 build whose depot link is relative and resolved against the fake
  // origin.
  Manifest manifest() {
    auto m = parse_manifest(
        Json{{"slug", "korvo"},
             {"name", "Korvo"},
             {"builds", {{{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", "/depot-1.json"}}}}});
    EXPECT_TRUE(m) << m.error();
    resolve_links(*m, origin.base());
    return *m;
  }

  FakeOrigin origin;
  // Normal limit 20 s, quick limit 2 s.
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{20, 2}};
  testing::Sandbox box;
  fs::path games = box.path("games");
  TitleInstallOptions options;
};

TEST_F(TitleInstallTest, EachCheckEndsItAsTheFrontEndsExpect) {
  origin.on("GET", "/files/data/levels.pak", Reply::text(kLevels));
  Recorder dry;
  options.dry_run = true;
  // A dry run ends as planned, creates no build directory, and the sink hears only checked and
  // planned.
  auto planned = install_title(manifest(), options, client, dry);
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ(planned->end, TitleInstall::End::planned);
  EXPECT_FALSE(fs::exists(games / "korvo" / "1"));
  EXPECT_EQ(dry.events.size(), 2u);

  Recorder sink;
  options.dry_run = false;
  auto installed = install_title(manifest(), options, client, sink);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->end, TitleInstall::End::installed);
  // The build lands in the absolute path games/korvo/<build>.
  EXPECT_EQ(*installed->installed, fs::absolute(games) / "korvo" / "1");
  EXPECT_EQ(installed->depot_digest, *depot_digest(depot_doc(origin.base() + "/files")));
  ASSERT_EQ(sink.events.size(), 2u);
  UpdateCheck missing;
  // The first event describes a not-installed title whose build is published.
  missing.state = UpdateCheck::NotInstalled{true};
  EXPECT_EQ(sink.events[0], "checked: " + state_text(missing));
  EXPECT_EQ(sink.files, (std::vector<std::string>{"bin/korvo", "data/levels.pak"}));

  // Installed and current: `update` stops, `install` goes again only when asked to.
  Recorder again;
  // With build 1 installed and the depot unchanged, the run ends current after the checked event
  // alone, with no plan or transfer.
  auto current = install_title(manifest(), options, client, again);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->end, TitleInstall::End::current);
  EXPECT_EQ(again.events.size(), 1u);
  options.reinstall_current = true;
  // reinstall_current makes the same current install run again to the end.
  auto reinstalled = install_title(manifest(), options, client, again);
  ASSERT_TRUE(reinstalled);
  EXPECT_EQ(reinstalled->end, TitleInstall::End::installed);

  // A depot that cannot be read is the unknown state, for the front end to word.
  origin.on("GET", "/depot-1.json", Reply::text("gone", 404));
  // A 404 for the depot still returns a result rather than an error, ending as unknown with a
  // non-empty reason.
  auto unknown = install_title(manifest(), options, client, again);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->end, TitleInstall::End::unknown);
  EXPECT_FALSE(unknown->check.reason().empty());
}

// Cancelled while a file hangs, the install fails "cancelled", installs nothing and keeps the
// staging directory; the next install takes the finished file over instead of fetching it.
TEST_F(TitleInstallTest, CancelKeepsWhatWasFetchedForTheNextAttempt) {
  // levels.pak would take 30 s, so this run can end only through the cancel raised after
  // bin/korvo.
  origin.on("GET", "/files/data/levels.pak", Reply{.body = kLevels, .body_delay = 30s});
  CancelToken token;
  options.cancel = &token;
  Recorder sink;
  sink.raise = &token;  // raised as soon as the first file is in
  auto cancelled = install_title(manifest(), options, client, sink);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");
  EXPECT_FALSE(fs::exists(games / "korvo" / "1"));
  std::size_t staged = 0;
  // Counts entries in games/korvo whose names start with '.'. Exactly one, the staging directory,
  // survives the cancel.
  for (const auto& e : fs::directory_iterator(games / "korvo")) staged += e.path().filename().native().starts_with(".");
  EXPECT_EQ(staged, 1u);

  origin.on("GET", "/files/data/levels.pak", Reply::text(kLevels));
  CancelToken fresh;
  options.cancel = &fresh;
  Recorder resumed;
  auto installed = install_title(manifest(), options, client, resumed);
  ASSERT_TRUE(installed) << installed.error();
  // bin/korvo from the cancelled run is taken over, so it is counted as reused, and across both
  // runs it was fetched from the origin only once.
  EXPECT_EQ(installed->plan.reused_files, 1u);
  EXPECT_EQ(origin.count("GET", "/files/bin/korvo"), 1u);
  EXPECT_TRUE(fs::exists(games / "korvo" / "1" / "data" / "levels.pak"));
}

TEST(ProgressText, RateAndTimeLeftOnlyOnceKnown) {
  // The fields are bytes done, bytes total, rate and seconds left. With the last two empty, only
  // the sizes are shown. In the second case, 1 MB/s and 125 s give "1.0 MB/s  2:05 left".
  EXPECT_EQ(progress_text({512, 2048, {}, {}}), "512 B of 2.0 KB");
  EXPECT_EQ(progress_text({1048576, 3145728, 1048576, 125}), "1.0 MB of 3.0 MB  1.0 MB/s  2:05 left");
}

}  // namespace
}  // namespace vey::depot
