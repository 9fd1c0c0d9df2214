// Install, play and verify as the windows call them, against a fake origin serving one title.
#include "vey/ui/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "vey/depot/depot_digest.h"
#include "vey/depot/receipt.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/ui/games_list.h"
#include "vey/vault/sha256.h"

namespace vey::ui {
namespace {
namespace fs = std::filesystem;
using testing::FakeOrigin;
using testing::Reply;

// Drives Library install, play and verify against a FakeOrigin serving one title, "korvo", with
// two builds whose files differ only in the level file. The fixture registers the files and depot
// documents of both builds up front and publishes build 1 through the manifest route. Calling
// publish again swaps the manifest, so a later install sees build 2. Each build is installed in
// its own directory below games/korvo in a sandbox, and the tests inspect those directories after
// pruning and tampering. kGame is the launch script, a shell script that exits 0, so play can
// start it.
const std::string kGame = "#!/bin/sh\nexit 0\n";

// Builds the depot document for one build: each file with its SHA-256 and size, the script marked
// executable, and launch pointing at the script. The level file holds the build name, so builds 1
// and 2 hash differently.
Json depot_doc(const std::string& root, const std::string& build) {
  const std::string data = "level " + build;
  return {
      {"slug", "korvo"},
      {"build", build},
      {"root", root},
      {"files",
       {{{"path", "bin/korvo"}, {"sha256", vault::sha256_hex(kGame)}, {"bytes", kGame.size()}, {"executable", true}},
        {{"path", "data/level.txt"}, {"sha256", vault::sha256_hex(data)}, {"bytes", data.size()}}}},
      {"launch", {{"exec", "bin/korvo"}}}};
}

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() {
    // Both builds are served from the start; only the manifest decides which one is published.
    for (const char* build : {"1", "2"}) {
      origin.on("GET", std::string("/files/") + build + "/bin/korvo", Reply::text(kGame));
      origin.on("GET", std::string("/files/") + build + "/data/level.txt", Reply::text(std::string("level ") + build));
      origin.on("GET", std::string("/depot-") + build + ".json",
                Reply::json(depot_doc(origin.base() + "/files/" + build, build)));
    }
    publish("1");
  }
  // Registering the manifest route again replaces its reply, so publish("2") turns build 2 into an
  // update.
  void publish(const std::string& build) {
    origin.on(
        "GET", "/api/launcher/manifest/korvo",
        Reply::json({{"slug", "korvo"},
                     {"name", "Korvo"},
                     {"builds",
                      {{{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", "/depot-" + build + ".json"}}}}}));
  }

  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
  testing::Sandbox box;
  fs::path games = box.path("games");
  // The platform given here must match the platform of the manifest's build, or install refuses,
  // as InstallRefusals shows.
  Library library{origin.base(), games, "linux-x86_64"};
};

TEST_F(LibraryTest, InstallCurrentUpdateAndPrune) {
  ActionResult first = library.install("korvo", client);
  ASSERT_TRUE(first.ok) << first.text;
  // The digest in the install text must equal the one computed from the same depot document.
  auto digest = depot::depot_digest(depot_doc(origin.base() + "/files/1", "1"));
  ASSERT_TRUE(digest);
  EXPECT_TRUE(first.text.starts_with("korvo 1 is installed.\n\n")) << first.text;
  EXPECT_NE(first.text.find("\n\ndepot digest\n" + *digest + "\n\nIt is in Games, and Play now starts it."),
            std::string::npos)
      << first.text;

  // Installing again while build 1 is still published reports that the title is current.
  ActionResult again = library.install("korvo", client);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text, "korvo is already up to date.");

  // A directory the player made by hand beside the builds is never deleted.
  fs::create_directories(games / "korvo" / "mine");
  // Publishing build 2 makes the next install an update, after which build 1 is pruned. The
  // hand-made directory has no install receipt, so it is reported and kept.
  publish("2");
  ActionResult update = library.install("korvo", client);
  ASSERT_TRUE(update.ok) << update.text;
  EXPECT_NE(update.text.find("\n\n1 older build(s) removed; could not remove " + (games / "korvo" / "mine").string() +
                             " has no install receipt — refusing to delete it\n\n"),
            std::string::npos)
      << update.text;
  EXPECT_FALSE(fs::exists(games / "korvo" / "1"));
  EXPECT_TRUE(fs::exists(games / "korvo" / "mine"));
}

TEST_F(LibraryTest, InstallRefusals) {
  // A 404 for the manifest fails with the status and the URL that was asked.
  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json({{"error", "no title korvo"}}, 404));
  ActionResult missing = library.install("korvo", client);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "could not read korvo's manifest — the origin answered 404\n\n" + origin.base() +
                              "/api/launcher/manifest/korvo");

  // A manifest whose only build is for another platform gives a refusal explained as a normal
  // state.
  origin.on("GET", "/api/launcher/manifest/korvo",
            Reply::json({{"slug", "korvo"},
                         {"builds", {{{"kind", "native"}, {"platform", "win-x86_64"}, {"depot", "/d.json"}}}}}));
  ActionResult elsewhere = library.install("korvo", client);
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_TRUE(elsewhere.text.starts_with("korvo publishes no build for linux-x86_64 yet.\n\nThis is a normal state"));
}

TEST_F(LibraryTest, PlayAndVerify) {
  // Playing before any install fails, with a pointer to the Store.
  ActionResult absent = library.play("korvo");
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.text, "korvo is not installed — install it from the Store.");

  ASSERT_TRUE(library.install("korvo", client).ok);
  ActionResult started = library.play("korvo");
  EXPECT_TRUE(started.ok) << started.text;
  EXPECT_TRUE(started.text.starts_with("korvo started (pid ")) << started.text;

  ActionResult clean = library.verify("korvo", "1");
  EXPECT_TRUE(clean.ok) << clean.text;
  EXPECT_TRUE(clean.text.starts_with("korvo 1 verified.\n\n")) << clean.text;

  // Rewriting one installed file makes verify report a mismatch and name the changed path.
  std::ofstream(games / "korvo" / "1" / "data" / "level.txt") << "tampered";
  ActionResult damaged = library.verify("korvo", "1");
  EXPECT_FALSE(damaged.ok);
  EXPECT_TRUE(damaged.text.starts_with("korvo 1 does NOT match its depot.\n\n")) << damaged.text;
  EXPECT_NE(damaged.text.find("changed: data/level.txt"), std::string::npos) << damaged.text;

  // A build that is not on disk, never installed or since pruned, gets its own message.
  ActionResult gone = library.verify("korvo", "7");
  EXPECT_EQ(gone.text, "korvo 7 is not installed any more.");
}

// Two installs of one title at once: the second waits for the first and then finds it current;
// a waiting install still answers its cancel token.
TEST_F(LibraryTest, ASecondInstallOfATitleWaitsForTheFirst) {
  // A second client lets the two installs make their requests independently.
  net::OriginClient other{Environment::fixed({}), net::AgentLimits{5, 2}};
  ActionResult first, second;
  {
    // The jthreads join when the block closes, so both results are set before they are read below.
    std::jthread a([&] { first = library.install("korvo", client); });
    std::jthread b([&] { second = library.install("korvo", other); });
  }
  // Which thread finishes first is not fixed, so only the first lines are compared, after sorting.
  std::vector<std::string> texts{first.text.substr(0, first.text.find('\n')),
                                 second.text.substr(0, second.text.find('\n'))};
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"korvo 1 is installed.", "korvo is already up to date."}))
      << first.text << "\n"
      << second.text;

  // The manifest now takes three seconds to answer, which keeps the first install busy while it
  // holds the title.
  origin.on("GET", "/api/launcher/manifest/korvo", Reply{.body = "{}", .delay = std::chrono::milliseconds(3000)});
  CancelToken stop;
  ActionResult held, waiting;
  const std::size_t before = origin.requests().size();
  {
    std::jthread a([&] { held = library.install("korvo", client); });
    // Waiting until the origin has seen one more request ensures the first install is under way
    // before the second one starts.
    ASSERT_TRUE(origin.wait_for_requests(before + 1, std::chrono::seconds(10)));
    std::jthread b([&] { waiting = library.install("korvo", other, ActionWatch{nullptr, nullptr, &stop}); });
    // Cancelling while the second install waits makes it return cancelled, and the first install
    // is not cancelled.
    stop.cancel();
  }
  EXPECT_TRUE(waiting.cancelled) << waiting.text;
  EXPECT_FALSE(held.cancelled);
}

TEST_F(LibraryTest, GamesRowsAgainstTheOrigin) {
  ASSERT_TRUE(library.install("korvo", client).ok);
  // load_games lists the installs found on disk and checks each one against the origin's manifest.
  std::vector<GamesRow> rows = load_games(origin.base(), "linux-x86_64", games, client);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Korvo");
  EXPECT_EQ(rows[0].status, GameStatus::up_to_date);

  publish("2");
  rows = load_games(origin.base(), "linux-x86_64", games, client);
  EXPECT_EQ(rows[0].status, GameStatus::update_published);

  // A manifest with only a browser build leaves the row not checked, with its own reason.
  origin.on("GET", "/api/launcher/manifest/korvo",
            Reply::json({{"slug", "korvo"}, {"builds", {{{"kind", "browser"}, {"url", "/game.html?slug=korvo"}}}}}));
  rows = load_games(origin.base(), "linux-x86_64", games, client);
  EXPECT_EQ(status_text(rows[0]), "not checked — no desktop build is published yet");

  // With the origin out of reach every install is still listed, and still plays.
  net::OriginClient nowhere{Environment::fixed({}), net::AgentLimits{2, 1}};
  rows = load_games("http://127.0.0.1:1", "linux-x86_64", games, nowhere);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(status_text(rows[0]).starts_with("not checked — could not reach the origin — ")) << status_text(rows[0]);
  Library offline{"http://127.0.0.1:1", games, "linux-x86_64"};
  EXPECT_TRUE(offline.play("korvo").ok);
}

TEST(LocalOrigin, OnlyPlainHttpOnThisMachine) {
  EXPECT_TRUE(plain_local_origin("http://127.0.0.1:8080"));
  EXPECT_TRUE(plain_local_origin("http://localhost"));
  EXPECT_TRUE(plain_local_origin("http://[::1]:9/"));
  EXPECT_FALSE(plain_local_origin("http://127.0.0.1.evil.example"));
  EXPECT_FALSE(plain_local_origin("http://localhost:80@evil.example"));
  EXPECT_FALSE(plain_local_origin("https://127.0.0.1"));
  EXPECT_FALSE(plain_local_origin("http://origin.example"));
  // The port is a URL's port; nothing may stand before the host.
  for (const char* not_local :
       {"http://localhost:", "http://localhost:65536", "http://[::1]9", "http://me@localhost"}) {
    EXPECT_FALSE(plain_local_origin(not_local)) << not_local;
  }
}

}  // namespace
}  // namespace vey::ui
