// vey-gui against origins that are slow or never answer: every window keeps answering, Play does
// not wait for the origin, an install shows its progress and can be stopped, and closing is quick.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gui_session.h"
#include "vey/core/files.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/ui/library.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Timings are asserted in the optimised build only: sanitizers slow everything several times.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kTimed = true;
#else
constexpr bool kTimed = false;
#endif

const std::string kGame = "#!/bin/sh\necho played > played.txt\n";
constexpr std::size_t kBigBytes = 6 * 1024 * 1024;

// An origin that takes connections and never says a word: the kernel completes every handshake
// into the listen backlog, and nothing ever reads or answers.
class SilentOrigin {
 public:
  SilentOrigin() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "could not listen";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentOrigin() { ::close(fd_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

Json depot_doc(const std::string& root, bool big) {
  Json files = {
      {{"path", "bin/korvo"}, {"sha256", vault::sha256_hex(kGame)}, {"bytes", kGame.size()}, {"executable", true}}};
  if (big) {
    files.push_back(
        {{"path", "data/world.pak"}, {"sha256", vault::sha256_hex(filler(kBigBytes))}, {"bytes", kBigBytes}});
  }
  return {{"slug", "korvo"}, {"build", "1"}, {"root", root}, {"files", files}, {"launch", {{"exec", "bin/korvo"}}}};
}

class SlowOriginGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  SlowOriginGui() {
    fs::create_directories(box.path("config/vey"));
    // A stand-in keystore, so no Account window opens over the main one.
    std::ofstream(box.path("config/vey/keystore.json"))
        << R"({"address": "9a1f0c7e3b5d2a4c6e8f0a1b3c5d7e9f1a2b3c4d", "version": 3})";
    origin.on("GET", "/files/bin/korvo", Reply::text(kGame));
    origin.on("GET", "/depot-1.json", Reply::json(depot_doc(origin.base() + "/files", false)));
    korvo = {{"slug", "korvo"},
             {"name", "Korvo"},
             {"state", "live"},
             {"builds", {{{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", "/depot-1.json"}}}},
             {"servers", {{"url", "/korvo/shards.json"}}}};
    origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(korvo));
    Json listed = korvo;
    listed["builds"][0]["depot_state"] = "published";
    origin.on("GET", "/api/launcher/manifests", Reply::json({{"manifests", {listed}}}));
    origin.on("GET", "/korvo/shards.json", Reply::json({{"servers", Json::array()}}));
    origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.0.1"}}}}));
  }

  std::unique_ptr<GuiSession> start(const std::string& host) {
    auto e = isolated_env(box.root());
    e["VEY_HOST"] = host;
    e["VEY_GAMES"] = games.string();
    e["VEY_LOCK_SCREEN"] = "0";
    e["VEY_GUI_STALLS"] = stalls.string();
    return std::make_unique<GuiSession>(*display, e, box.root());
  }
  // The longest the window thread went without a chance to repaint, and each gap of 50 ms or more
  // with when it ended, as the program wrote them at exit; printed for the record.
  void print_stalls(const char* flow) const {
    std::ifstream in(stalls);
    std::string line;
    while (std::getline(in, line)) std::printf("%s: %s\n", flow, line.c_str());
  }
  void install_first() {
    net::OriginClient client{Environment::fixed({}), net::AgentLimits{10, 4}};
    ui::Library library{origin.base(), games, "linux-x86_64"};
    ASSERT_TRUE(library.install("korvo", client).ok);
  }
  static void click_main(GuiSession& gui, const std::string& main, int row) { gui.click(main, 90, 64 + row * 38 + 15); }
  // Presses a main-window button until its window is up: a press made before the buttons are
  // connected, at the very start, does nothing.
  static std::optional<std::string> open(GuiSession& gui, const std::string& main, int row, const std::string& title) {
    for (int i = 0; i < 40; ++i) {
      click_main(gui, main, row);
      if (auto w = gui.find_window(title, 500ms)) return w;
    }
    return std::nullopt;
  }
  // Closes the main window and returns how long the program took to end.
  static Clock::duration close_timed(GuiSession& gui, const std::string& main) {
    const auto asked = Clock::now();
    gui.close(main);
    EXPECT_EQ(gui.wait_exit(), 0) << gui.err();
    return Clock::now() - asked;
  }

  static VirtualDisplay* display;
  FakeOrigin origin;
  Sandbox box;
  fs::path games = box.path("games");
  fs::path stalls = box.path("stalls.txt");
  Json korvo;
};

VirtualDisplay* SlowOriginGui::display = nullptr;

TEST_F(SlowOriginGui, AnOriginThatNeverAnswersFreezesNothing) {
  install_first();
  SilentOrigin silent;
  auto gui = start(silent.base());
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();

  // Every read hangs; the Store says it is loading, and another window still opens at once.
  auto store = open(*gui, *main, 1, "store$");
  ASSERT_TRUE(store);
  gui->screenshot(*store, "silent-store-loading");
  auto asked = Clock::now();
  click_main(*gui, *main, 5);
  ASSERT_TRUE(gui->find_window("about$"));
  const auto about_took = Clock::now() - asked;
  if (kTimed) {
    EXPECT_LT(about_took, 200ms);
  }

  // Play starts from the receipt without waiting for the manifest.
  auto list = open(*gui, *main, 0, "games$");
  ASSERT_TRUE(list);
  gui->screenshot(*list, "silent-games");
  const fs::path played = games / "korvo" / "1" / "played.txt";
  asked = Clock::now();
  gui->click(*list, 458 + 37, 44 + 12 + 14);
  while (!fs::exists(played) && Clock::now() - asked < 20s) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(played)) << gui->err();
  const auto play_took = Clock::now() - asked;
  if (kTimed) {
    EXPECT_LT(play_took, 1s);
  }
  EXPECT_NE(gui->err("started (pid").find("korvo started (pid "), std::string::npos);

  // Closing ends the program at once, whatever is still waiting on the origin.
  const auto close_took = close_timed(*gui, *main);
  if (kTimed) {
    EXPECT_LT(close_took, 500ms);
  }
  std::printf("silent origin: About opened in %lld ms, Play started in %lld ms, closed in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(about_took).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(play_took).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(close_took).count()));
  print_stalls("silent origin");
}

// An origin that answers after five seconds is slow, not broken: every read ends in its answer,
// and Servers reads again on Refresh.
TEST_F(SlowOriginGui, AnOriginThatAnswersLateIsStillRead) {
  const std::pair<const char*, Json> late[] = {{"/api/launcher/manifests", {{"manifests", {korvo}}}},
                                               {"/api/launcher/manifest/korvo", korvo},
                                               {"/korvo/shards.json", {{"servers", Json::array()}}}};
  for (const auto& [path, body] : late) {
    Reply reply = Reply::json(body);
    reply.delay = 5s;
    origin.on("GET", path, reply);
  }
  auto gui = start(origin.base());
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  const std::string err = gui->err("shelf ", 30s);
  EXPECT_NE(err.find("vey-gui: shelf 1 title(s)"), std::string::npos) << err;
  EXPECT_NE(gui->err("shard(s) listed", 30s).find("vey-gui: 0 shard(s) listed for korvo"), std::string::npos);

  auto servers = open(*gui, *main, 2, "servers$");
  ASSERT_TRUE(servers);
  gui->click(*servers, 640 - 16 - 45, 8 + 13);
  gui->screenshot(*servers, "slow-servers-refreshing");
  for (int i = 0; i < 400; ++i) {
    const std::string now = gui->err();
    std::size_t n = 0;
    for (std::size_t at = now.find("shard(s) listed"); at != std::string::npos;
         at = now.find("shard(s) listed", at + 1)) {
      ++n;
    }
    if (n >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  const std::string after = gui->err();
  EXPECT_NE(after.find("shard(s) listed"), after.rfind("shard(s) listed")) << after;
  close_timed(*gui, *main);
  print_stalls("slow origin");
}

// A throttled download shows changing progress in the Store row; Cancel stops it, leaves no
// build but a staging directory, and the next install takes over what was fetched.
TEST_F(SlowOriginGui, InstallShowsProgressAndCancelKeepsTheStaging) {
  origin.on("GET", "/depot-1.json", Reply::json(depot_doc(origin.base() + "/files", true)));
  origin.on("GET", "/files/data/world.pak", Reply{.generated = kBigBytes, .generated_per_second = 512 * 1024});
  auto gui = start(origin.base());
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  gui->err("vey-gui: shelf ");
  auto store = open(*gui, *main, 1, "store$");
  ASSERT_TRUE(store);
  gui->click(*store, 486 + 50, 44 + 18 + 14);
  std::this_thread::sleep_for(1500ms);
  const fs::path first = gui->screenshot(*store, "install-progress-1");
  std::this_thread::sleep_for(1000ms);
  const fs::path second = gui->screenshot(*store, "install-progress-2");
  const auto pa = read_file(first, 1 << 24), pb = read_file(second, 1 << 24);
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, *pb) << "the progress line did not change";

  // Closing now asks first; "OK" keeps the program and the install.
  gui->close(*main);
  auto asked = gui->find_window("install is running$", 10s);
  ASSERT_TRUE(asked) << gui->err();
  gui->screenshot(*asked, "close-during-install");
  WindowBox ab = gui->geometry(*asked);
  gui->click(*asked, ab.w - 16 - 40, ab.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("install is running$"));

  // The same button is Cancel now.
  gui->click(*store, 486 + 50, 44 + 18 + 14);
  EXPECT_NE(gui->err("cancelled").find("install of korvo cancelled"), std::string::npos) << gui->err();
  EXPECT_FALSE(fs::exists(games / "korvo" / "1"));
  std::size_t staged = 0;
  for (const auto& e : fs::directory_iterator(games / "korvo")) staged += e.path().filename().native().starts_with(".");
  EXPECT_EQ(staged, 1u);
  gui->screenshot(*store, "install-cancelled");
  close_timed(*gui, *main);
  print_stalls("install, progress and cancel");

  // The next install finds bin/korvo in the staging directory and does not fetch it again.
  origin.on("GET", "/files/data/world.pak", Reply{.generated = kBigBytes});
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{30, 4}};
  ui::Library library{origin.base(), games, "linux-x86_64"};
  ui::ActionResult again = library.install("korvo", client);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_NE(again.text.find("reused from builds already on disk (1 files)"), std::string::npos) << again.text;
  EXPECT_EQ(origin.count("GET", "/files/bin/korvo"), 1u);
}

}  // namespace
}  // namespace vey::testing
