// vey-gui end to end: the real program on a private X server against a fake origin.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "gui_session.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/ui/library.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test game leaves a mark in its build directory, so a test can see that it ran.
const std::string kGame = "#!/bin/sh\necho \"$@\" > played.txt\n";

Json depot_doc(const std::string& root) {
  const std::string data = "the tower has seven windows";
  return {
      {"slug", "korvo"},
      {"build", "1"},
      {"root", root},
      {"files",
       {{{"path", "bin/korvo"}, {"sha256", vault::sha256_hex(kGame)}, {"bytes", kGame.size()}, {"executable", true}},
        {{"path", "data/tower.txt"}, {"sha256", vault::sha256_hex(data)}, {"bytes", data.size()}}}},
      {"launch", {{"exec", "bin/korvo"}, {"args", {"{server}"}}}}};
}

Json shard(const std::string& id, const std::string& addr, int players, int max) {
  return {{"id", id}, {"name", "shard " + id}, {"addr", addr}, {"players", players}, {"max_players", max}};
}

class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  GuiTest() {
    const std::string data = "the tower has seven windows";
    origin.on("GET", "/files/1/bin/korvo", Reply::text(kGame));
    origin.on("GET", "/files/1/data/tower.txt", Reply::text(data));
    origin.on("GET", "/depot-1.json", Reply::json(depot_doc(origin.base() + "/files/1")));
    Json build = {{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", "/depot-1.json"}};
    korvo = {{"slug", "korvo"},   {"name", "Korvo"},
             {"state", "live"},   {"blurb", "A raven, a tower."},
             {"builds", {build}}, {"servers", {{"url", "/korvo/shards.json"}}}};
    origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(korvo));
    Json listed = korvo;
    listed["builds"][0]["depot_state"] = "published";
    origin.on("GET", "/api/launcher/manifests",
              Reply::json({{"manifests", {listed, {{"slug", "tidepool"}, {"builds", Json::array()}}}}}));
    origin.on(
        "GET", "/korvo/shards.json",
        Reply::json({{"servers", {shard("eu-1", "127.0.0.1:7000", 3, 12), shard("us-1", "127.0.0.1:7001", 12, 12)}}}));
    origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.1"}}}}));
  }

  std::map<std::string, std::string> env(const std::string& host) const {
    auto e = isolated_env(box.root());
    e["VEY_HOST"] = host;
    e["VEY_GAMES"] = games.string();
    // The keystores here are stand-ins with nothing to unlock.
    e["VEY_LOCK_SCREEN"] = "0";
    return e;
  }
  std::unique_ptr<GuiSession> start(const std::string& host = "") {
    return std::make_unique<GuiSession>(*display, env(host.empty() ? origin.base() : host), box.root());
  }
  void install_first() {
    net::OriginClient client{Environment::fixed({}), net::AgentLimits{10, 4}};
    ui::Library library{origin.base(), games, "linux-x86_64"};
    ASSERT_TRUE(library.install("korvo", client).ok);
  }
  // Waits for the end of start-up: the reads done and, with no keystore, the Account window up
  // (it opens over the main window, so a press made before it appears can land on it).
  static void wait_started(GuiSession& gui) {
    gui.err("install(s) under");
    EXPECT_TRUE(gui.find_window("account$")) << gui.err();
  }

  static VirtualDisplay* display;
  FakeOrigin origin;
  Sandbox box;
  fs::path games = box.path("games");
  Json korvo;
};

VirtualDisplay* GuiTest::display = nullptr;

TEST_F(GuiTest, MainWindowOpensEveryWindowAndCloses) {
  auto gui = start();
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  // The three reads run side by side; each writes its line when it ends.
  gui->err("shard(s) listed");
  gui->err("vey-gui: shelf ");
  const std::string err = gui->err("install(s) under");
  EXPECT_NE(err.find("vey-gui: 2 shard(s) listed for korvo\n"), std::string::npos) << err;
  EXPECT_NE(err.find("vey-gui: shelf 2 title(s)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("vey-gui: 0 install(s) under " + games.string() + "\n"), std::string::npos) << err;

  // No keystore: the taller main window, and the Account window opens by itself.
  WindowBox main_box = gui->geometry(*main);
  EXPECT_EQ(main_box.w, 560);
  EXPECT_EQ(main_box.h, 358);
  auto account = gui->find_window("account$");
  ASSERT_TRUE(account);
  const fs::path main_shot = gui->screenshot(*main, "main");
  // Muted notes read at 3:1 on the background: the line at the foot of the window.
  EXPECT_GE(text_contrast(main_shot, {16, 64 + 6 * 38 + 4 + 20, 528, 18}), 3.0);
  gui->close(*account);
  EXPECT_TRUE(gui->window_gone("account$"));

  // Escape does not end the program.
  gui->key(*main, "Escape");

  struct Opened {
    int row;
    const char* pattern;
    int width;
    int height;
    const char* shot;
  };
  const Opened windows[] = {{0, "games$", 660, 260, "games-empty"},
                            {1, "store$", 700, 284, "store"},
                            {2, "servers$", 640, 228, "servers-rows"},
                            {4, "signing$", 620, 320, "signing-no-account"},
                            {5, "about$", 520, 300, "about"}};
  for (const Opened& w : windows) {
    gui->click(*main, 90, 64 + w.row * 38 + 15);
    auto opened = gui->find_window(w.pattern);
    ASSERT_TRUE(opened) << w.pattern;
    WindowBox b = gui->geometry(*opened);
    EXPECT_EQ(b.w, w.width) << w.pattern;
    EXPECT_EQ(b.h, w.height) << w.pattern;
    gui->screenshot(*opened, w.shot);
  }
  // With no account, Lock now and Unlock are inactive, and their labels still read at 3:1 on the
  // inactive body (inside the button's edge).
  const fs::path signing_shot = artefact_dir() / "signing-no-account.png";
  EXPECT_GE(text_contrast(signing_shot, {16 + 3, 136 + 3, 120 - 6, 30 - 6}), 3.0);

  // Refresh reads the shelf again and rebuilds the Store where it stands.
  auto store = gui->find_window("store$");
  ASSERT_TRUE(store);
  const WindowBox store_before = gui->geometry(*store);
  origin.on("GET", "/api/launcher/manifests", Reply::json({{"manifests", Json::array()}}));
  gui->click(*store, 700 - 16 - 45, 8 + 13);
  EXPECT_NE(gui->err("shelf 0 title(s)").find("vey-gui: shelf 0 title(s)\n"), std::string::npos) << gui->err();
  const WindowBox store_after = gui->geometry(*store);
  EXPECT_EQ(store_after.x, store_before.x);
  EXPECT_EQ(store_after.y, store_before.y);
  EXPECT_EQ(store_after.h, 140 + 132);
  gui->screenshot(*store, "store-empty-after-refresh");

  // Invite copies exactly the row's link; Join with nothing installed only relabels its button;
  // closing a secondary window leaves the program running.
  auto servers = gui->find_window("servers$");
  ASSERT_TRUE(servers);
  gui->click(*servers, 438 + 37, 52 + 2 + 13);
  EXPECT_EQ(gui->copy_by_click(*servers, 520 + 37, 52 + 2 + 13), "vey://join/korvo/127.0.0.1:7000");
  gui->screenshot(*servers, "servers-copied-not-installed");
  EXPECT_EQ(gui->err().find("join"), std::string::npos) << gui->err();
  gui->close(*servers);
  EXPECT_TRUE(gui->window_gone("servers$"));
  EXPECT_FALSE(gui->wait_exit(300ms));

  // The main window's close ends the program while other windows are still open.
  close_main(*gui);
}

TEST_F(GuiTest, KeystoreAndNewerClient) {
  fs::create_directories(box.path("config/vey"));
  std::ofstream(box.path("config/vey/keystore.json"))
      << R"({"address": "9a1f0c7e3b5d2a4c6e8f0a1b3c5d7e9f1a2b3c4d", "version": 3})";
  origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.7.0"}}}}));
  auto gui = start();
  auto notice = gui->find_window("published$");
  ASSERT_TRUE(notice);
  EXPECT_NE(gui->err("is published at")
                .find("vey-gui: client 0.6.1 — 0.7.0 is published at " + origin.base() + "/download.html\n"),
            std::string::npos);
  gui->screenshot(*notice, "newer-client");
  WindowBox nb = gui->geometry(*notice);
  gui->click(*notice, nb.w - 16 - 40, nb.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("published$"));

  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  EXPECT_EQ(gui->geometry(*main).h, 338);
  EXPECT_FALSE(gui->find_window("account$", 200ms));
  gui->screenshot(*main, "main-newer");
  close_main(*gui);
}

TEST_F(GuiTest, InstallThenPlay) {
  auto gui = start();
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  wait_started(*gui);
  gui->click(*main, 90, 64 + 38 + 15);
  auto store = gui->find_window("store$");
  ASSERT_TRUE(store);
  // The first row's main button.
  gui->click(*store, 486 + 50, 44 + 18 + 14);
  auto done = gui->find_window("Done$");
  ASSERT_TRUE(done);
  gui->screenshot(*done, "install-done");
  EXPECT_TRUE(fs::exists(games / "korvo" / "1" / "bin" / "korvo"));
  // The reload after the install has run while the dialog is open.
  gui->err("1 install(s) under");
  gui->screenshot(*store, "store-installed");

  // "Play now" sits left of OK.
  WindowBox done_box = gui->geometry(*done);
  gui->click(*done, done_box.w - 16 - 80 - 10 - 20, done_box.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("Done$"));
  for (int i = 0; i < 200 && !fs::exists(games / "korvo" / "1" / "played.txt"); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_TRUE(fs::exists(games / "korvo" / "1" / "played.txt"));

  gui->click(*main, 90, 64 + 15);
  auto list = gui->find_window("games$");
  ASSERT_TRUE(list);
  gui->screenshot(*list, "games-installed");

  // Join starts the installed build with the shard's address as {server}.
  const fs::path played = games / "korvo" / "1" / "played.txt";
  fs::remove(played);
  std::error_code ec;
  gui->click(*main, 90, 64 + 2 * 38 + 15);
  auto servers = gui->find_window("servers$");
  ASSERT_TRUE(servers);
  gui->click(*servers, 438 + 37, 52 + 2 + 13);
  EXPECT_NE(gui->err("joined korvo").find("vey-gui: joined korvo (pid "), std::string::npos) << gui->err();
  for (int i = 0; i < 200 && fs::file_size(played, ec) == 0; ++i) std::this_thread::sleep_for(25ms);
  std::ifstream mark(played);
  std::string server;
  std::getline(mark, server);
  EXPECT_EQ(server, "127.0.0.1:7000");
  close_main(*gui);
}

TEST_F(GuiTest, VerifyFindsADamagedInstall) {
  install_first();
  std::ofstream(games / "korvo" / "1" / "data" / "tower.txt") << "the tower has no windows";
  auto gui = start();
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  wait_started(*gui);
  EXPECT_NE(gui->err().find("vey-gui: 1 install(s) under"), std::string::npos);
  gui->click(*main, 90, 64 + 15);
  auto list = gui->find_window("games$");
  ASSERT_TRUE(list);
  gui->click(*list, 540 + 37, 44 + 12 + 14);
  auto failed = gui->find_window("That did not work$");
  ASSERT_TRUE(failed);
  gui->screenshot(*failed, "verify-damaged");
  // While a message box is open the main window cannot be closed; OK first.
  WindowBox fb = gui->geometry(*failed);
  gui->click(*failed, fb.w - 16 - 40, fb.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("That did not work$"));
  close_main(*gui);
}

// After Update in Games, the row is the new build's: Verify checks that one, not the build the
// update pruned.
TEST_F(GuiTest, UpdateThenVerifyChecksTheNewBuild) {
  install_first();
  const std::string data = "the tower has eight windows";
  Json second = depot_doc(origin.base() + "/files/2");
  second["build"] = "2";
  second["files"][1]["sha256"] = vault::sha256_hex(data);
  second["files"][1]["bytes"] = data.size();
  origin.on("GET", "/files/2/bin/korvo", Reply::text(kGame));
  origin.on("GET", "/files/2/data/tower.txt", Reply::text(data));
  origin.on("GET", "/depot-2.json", Reply::json(second));
  korvo["builds"][0]["depot"] = "/depot-2.json";
  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(korvo));

  auto gui = start();
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  wait_started(*gui);
  gui->click(*main, 90, 64 + 15);
  auto list = gui->find_window("games$");
  ASSERT_TRUE(list);
  // The rows are read again once the update is in; wait for that second reading.
  auto readings = [&gui] {
    const std::string text = gui->err();
    std::size_t n = 0;
    for (std::size_t at = text.find("install(s) under"); at != std::string::npos;
         at = text.find("install(s) under", at + 1)) {
      ++n;
    }
    return n;
  };
  const std::size_t before = readings();
  gui->click(*list, 458 + 37, 44 + 12 + 14);  // Update
  auto done = gui->find_window("Done$");
  ASSERT_TRUE(done) << gui->err();
  EXPECT_TRUE(fs::exists(games / "korvo" / "2" / "data" / "tower.txt"));
  EXPECT_FALSE(fs::exists(games / "korvo" / "1"));
  WindowBox done_box = gui->geometry(*done);
  gui->click(*done, done_box.w - 16 - 40, done_box.h - 44 + 15);  // OK
  EXPECT_TRUE(gui->window_gone("Done$"));
  for (int i = 0; i < 400 && readings() <= before; ++i) std::this_thread::sleep_for(25ms);
  ASSERT_GT(readings(), before) << gui->err();
  gui->screenshot(*list, "games-after-update");

  gui->click(*list, 540 + 37, 44 + 12 + 14);  // Verify
  auto verified = gui->find_window("Done$");
  ASSERT_TRUE(verified) << gui->err();
  gui->screenshot(*verified, "verify-after-update");
  EXPECT_FALSE(gui->find_window("That did not work$", 500ms));
  WindowBox vb = gui->geometry(*verified);
  gui->click(*verified, vb.w - 16 - 40, vb.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("Done$"));
  close_main(*gui);
}

TEST_F(GuiTest, ServersOutcomes) {
  struct Case {
    const char* name;
    std::function<void(FakeOrigin&)> setup;
    bool reachable;
    const char* line;  // expected on standard error, or empty for none
    int height;
  };
  const Case cases[] = {
      {"servers-no-list",
       [](FakeOrigin& o) {
         o.on("GET", "/api/launcher/manifest/korvo", Reply::json({{"slug", "korvo"}, {"name", "Korvo"}}));
       },
       true, "", 228},
      {"servers-404",
       [](FakeOrigin& o) {
         o.on("GET", "/api/launcher/manifest/korvo", Reply::json({{"error", "gone"}}, 404));
       },
       true, "", 228},
      {"servers-unreachable", [](FakeOrigin&) {}, false, "", 228},
      {"servers-empty",
       [](FakeOrigin& o) {
         o.on("GET", "/korvo/shards.json", Reply::json({{"servers", Json::array()}}));
       },
       true, "vey-gui: 0 shard(s) listed for korvo\n", 228},
      {"servers-three",
       [](FakeOrigin& o) {
         o.on("GET", "/korvo/shards.json",
              Reply::json({{"servers",
                            {shard("eu-1", "127.0.0.1:7000", 3, 12),
                             shard("us-1", "127.0.0.1:7001", 12, 12),
                             {{"id", "ap"}, {"name", "ann@ap"}, {"addr", "127.0.0.1:7002"}}}}}));
       },
       true, "vey-gui: 3 shard(s) listed for korvo\n", 270},
  };
  for (const Case& c : cases) {
    origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(korvo));
    c.setup(origin);
    auto gui = start(c.reachable ? origin.base() : "http://127.0.0.1:1");
    auto main = gui->find_window("^vey$");
    ASSERT_TRUE(main) << c.name << "\n" << gui->err();
    wait_started(*gui);
    if (*c.line != '\0') gui->err(c.line);
    const std::string err = gui->err();
    if (*c.line != '\0') {
      EXPECT_NE(err.find(c.line), std::string::npos) << c.name << "\n" << err;
    } else {
      EXPECT_EQ(err.find("shard(s) listed"), std::string::npos) << c.name << "\n" << err;
    }
    gui->click(*main, 90, 64 + 2 * 38 + 15);
    auto servers = gui->find_window("servers$");
    ASSERT_TRUE(servers) << c.name;
    EXPECT_EQ(gui->geometry(*servers).h, c.height) << c.name;
    gui->screenshot(*servers, c.name);
    close_main(*gui);
  }
}

}  // namespace
}  // namespace vey::testing
