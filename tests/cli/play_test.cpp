// `vey play` and `vey sessions` end to end, with a tiny shell-script game installed by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "digits_pattern.h"
#include "vey/core/json_text.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

// The game writes its arguments to game.out in its working directory, then ends the way
// GAME_END (inherited from the launcher's environment) says: an exit status, "signal" (killed), or
// "interrupt" (the launcher gets the terminal's Ctrl-C and Ctrl-\ first, then the game exits 5).
constexpr std::string_view kGame =
    "#!/bin/sh\n"
    "[ -z \"$GAME_SAYS\" ] || echo \"$GAME_SAYS\"\n"
    "printf '%s\\n' \"$@\" > game.out\n"
    "case \"$GAME_END\" in\n"
    "  signal) kill -KILL $$ ;;\n"
    "  interrupt) kill -INT $PPID; kill -QUIT $PPID; sleep 0.3; exit 5 ;;\n"
    "  *) exit \"${GAME_END:-0}\" ;;\n"
    "esac\n";

// Each test builds a fresh sandbox holding one hand-installed build of korvo. Changes to
// `manifest` or `receipt` only take effect if they are made before the call that writes them out.
struct PlayFixture {
  Sandbox box;
  // Matches the receipt's build "b1" and the path that install() writes to.
  fs::path build_dir = box.path("games/korvo/b1");
  // The servers URL becomes the {servers} launch argument. The only build is a browser one, which
  // play uses when nothing is installed.
  Json manifest = {
      {"slug", "korvo"},
      {"name", "Korvo"},
      {"servers", {{"url", "https://shards.example/korvo.json"}}},
      {"builds", Json::array({{{"kind", "browser"}, {"url", "https://origin.example/game.html?slug=korvo"}}})}};
  // The launch args hold {server}, filled from --server and empty when none is given, and
  // {servers}, filled from the manifest's servers URL.
  Json receipt = {
      {"slug", "korvo"},
      {"build", "b1"},
      {"files", Json::array({{{"path", "bin/game"}, {"executable", true}, {"bytes", kGame.size()}, {"sha256", ""}}})},
      {"launch",
       {{"exec", "bin/game"},
        {"args", {"--connect={server}", "--list={servers}"}},
        {"cwd", "."},
        {"env", Json::object()}}},
  };

  // The script is made executable before the receipt is written. Tests that need a non-executable
  // or missing game change it afterwards.
  void install() {
    box.write("games/korvo/b1/bin/game", kGame);
    ::chmod((build_dir / "bin/game").c_str(), 0755);
    box.write("games/korvo/b1/.vey-install.json", pretty_json(receipt) + "\n");
  }

  // The manifest is rewritten on every call, so later edits to `manifest` reach vey. GAME_SAYS is
  // only set when given, so by default the game prints nothing.
  ProcessResult vey(std::vector<std::string> args, std::string game_end = "0", std::string game_says = "") {
    box.write("korvo.json", pretty_json(manifest));
    auto env = isolated_env(box.root());
    env["VEY_GAMES"] = box.path("games").string();
    env["VEY_STATE"] = box.path("state").string();
    env["GAME_END"] = std::move(game_end);
    if (!game_says.empty()) env["GAME_SAYS"] = std::move(game_says);
    // The word TITLE stands for the manifest file written just above.
    for (std::string& a : args) {
      if (a == "TITLE") a = box.path("korvo.json").string();
    }
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_process(vey_binary(), options);
  }

  Json sessions() { return Json::parse(box.read("state/sessions.json")); }
};

TEST(Play, WatchedGameIsMeasuredWhateverItsStatus) {
  struct Case {
    std::string game_end;
    Json exit_code;
  };
  for (const auto& [game_end, exit_code] :
       {Case{"0", 0}, Case{"3", 3}, Case{"signal", nullptr}, Case{"interrupt", 5}}) {
    // A fresh fixture per case, so each sessions file holds exactly one entry.
    PlayFixture f;
    f.install();
    const auto before = std::time(nullptr);
    auto r = f.vey({"play", "TITLE", "--server", "eu.example:7777"}, game_end);
    EXPECT_EQ(r.status, 0) << game_end << r.err;
    EXPECT_EQ(r.err, "");
    // Each # in the pattern stands for a run of digits, here the pid and the seconds played.
    EXPECT_TRUE(match_digits(r.out, "playing korvo build b1 (pid #)\nplayed #s\n")) << r.out;
    // --server fills {server}, and the manifest's servers URL fills {servers}.
    EXPECT_EQ(f.box.read("games/korvo/b1/game.out"),
              "--connect=eu.example:7777\n--list=https://shards.example/korvo.json\n");

    auto sessions = f.sessions();
    ASSERT_EQ(sessions["sessions"].size(), 1u);
    const Json& s = sessions["sessions"][0];
    EXPECT_EQ(s["state"], "measured");
    EXPECT_EQ(s["exit_code"], exit_code) << game_end;
    EXPECT_GE(s["started_at"].get<std::int64_t>(), before);
    // seconds is exactly ended_at minus started_at.
    EXPECT_EQ(s["seconds"].get<std::int64_t>(),
              s["ended_at"].get<std::int64_t>() - s["started_at"].get<std::int64_t>());
    // A measured session keeps no pid.
    EXPECT_FALSE(s.contains("pid"));
  }
}

// Standard output is a pipe here, as when the player redirects it: our line still comes first.
TEST(Play, TheLaunchersLineComesBeforeTheGamesOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  for (const auto& [args, first_line] :
       {Case{{"play", "TITLE"}, "playing korvo build b1 (pid #)\n"},
        Case{{"play", "TITLE", "--detach"},
             "started korvo build b1 (pid #, not watched — no playtime will be recorded)\n"}}) {
    PlayFixture f;
    f.install();
    auto r = f.vey(args, "0", "the game speaks");
    EXPECT_EQ(r.status, 0) << r.err;
    // `cut` is the index just past the first newline. 16 is the length of "the game speaks\n".
    const auto cut = r.out.find('\n') + 1;
    EXPECT_TRUE(match_digits(r.out.substr(0, cut), first_line)) << r.out;
    EXPECT_EQ(r.out.substr(cut, 16), "the game speaks\n") << r.out;
  }
}

TEST(Play, DryRunPrintsTheCommandAndRecordsNothing) {
  PlayFixture f;
  f.install();
  auto r = f.vey({"play", "TITLE", "--dry-run", "--wallet", "0xabc"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --server, {server} becomes empty, which gives "--connect=". --wallet adds nothing,
  // because the launch args have no place for it.
  EXPECT_EQ(r.out, (f.build_dir / "bin/game").string() + " --connect= --list=https://shards.example/korvo.json\n");
  EXPECT_FALSE(fs::exists(f.box.path("state/sessions.json")));
  EXPECT_FALSE(fs::exists(f.build_dir / "game.out"));
}

TEST(Play, DetachedGameIsRecordedButNotWatched) {
  PlayFixture f;
  f.install();
  auto r = f.vey({"play", "TITLE", "--detach"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The printed pid is captured so it can be compared with the recorded one.
  auto pid = match_digits(r.out, "started korvo build b1 (pid #, not watched — no playtime will be recorded)\n");
  ASSERT_TRUE(pid) << r.out;
  auto sessions = f.sessions();
  ASSERT_EQ(sessions["sessions"].size(), 1u);
  EXPECT_EQ(sessions["sessions"][0]["state"], "detached");
  // The first captured digit run, the pid, must equal the pid stored for the detached session.
  EXPECT_EQ(std::to_string(sessions["sessions"][0]["pid"].get<std::int64_t>()), pid->at(0));
}

TEST(Play, RefusedLaunchStartsNothingAndRecordsNothing) {
  struct Case {
    std::string name;
    std::function<void(PlayFixture&)> change;
    std::string err;
  };
  // Each change is applied to the receipt before install() writes it, so vey reads the altered
  // launch section.
  const std::vector<Case> cases = {
      {"PATH",
       [](PlayFixture& f) {
         f.receipt["launch"]["env"] = {{"PATH", "/tmp"}};
       },
       "vey: a depot may not set PATH\n"},
      {"LD_PRELOAD",
       [](PlayFixture& f) {
         f.receipt["launch"]["env"] = {{"LD_PRELOAD", "x.so"}};
       },
       "vey: a depot may not set LD_PRELOAD\n"},
      {"bad name",
       [](PlayFixture& f) {
         f.receipt["launch"]["env"] = {{"1ABC", "x"}};
       },
       "vey: bad environment variable name 1ABC\n"},
      {"library path",
       [](PlayFixture& f) {
         // The error names only the "../x" entry, so the list is checked entry by entry and the
         // bin entry passes.
         f.receipt["launch"]["env"] = {{"LD_LIBRARY_PATH", "bin::../x"}};
       },
       "vey: depot path escapes the build directory: ../x\n"},
      {"exec not listed", [](PlayFixture& f) { f.receipt["launch"]["exec"] = "bin/other"; },
       "vey: bin/other is not one of this build's files\n"},
  };
  // Every refusal exits 1 with nothing on standard output, never runs the game and creates no
  // sessions file.
  for (const Case& c : cases) {
    PlayFixture f;
    c.change(f);
    f.install();
    auto r = f.vey({"play", "TITLE"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(f.build_dir / "game.out")) << c.name;
    EXPECT_FALSE(fs::exists(f.box.path("state/sessions.json"))) << c.name;
  }

  // A fresh fixture for checks on the installed file itself: first its exec bits are cleared, then
  // the file is removed.
  PlayFixture f;
  f.install();
  ::chmod((f.build_dir / "bin/game").c_str(), 0644);
  auto r = f.vey({"play", "TITLE"});
  EXPECT_EQ(r.err, "vey: bin/game is not executable\n");
  fs::remove(f.build_dir / "bin/game");
  r = f.vey({"play", "TITLE"});
  EXPECT_EQ(r.err, "vey: bin/game is missing — verify the install\n");
  // Neither failure writes a session.
  EXPECT_FALSE(fs::exists(f.box.path("state/sessions.json")));
}

TEST(Play, DamagedSessionsFileIsRewrittenWhole) {
  PlayFixture f;
  f.install();
  // A truncated document, which vey replaces instead of failing on it.
  f.box.write("state/sessions.json", "{\"version\": 1, \"sessions\": [{\"slug\": \"korvo\", \"bui");
  auto r = f.vey({"play", "TITLE"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto sessions = f.sessions();
  EXPECT_EQ(sessions["version"], 1);
  ASSERT_EQ(sessions["sessions"].size(), 1u);
  EXPECT_EQ(sessions["sessions"][0]["state"], "measured");
  // The rewritten file ends with a newline after the closing brace.
  EXPECT_TRUE(f.box.read("state/sessions.json").ends_with("}\n"));
}

TEST(Play, UnwritableStateEndsThePlayWithTheFileError) {
  PlayFixture f;
  f.install();
  // A regular file stands where the state folder should be, so the sessions file cannot be
  // written. The error starts with that path.
  f.box.write("state", "not a directory");
  auto r = f.vey({"play", "TITLE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vey: " + f.box.path("state").string() + ": ")) << r.err;
}

// With nothing installed, play falls back to the URL of the manifest's browser build.
TEST(Play, WithoutAnInstallOpensTheBrowserPage) {
  const std::string url = "https://origin.example/game.html?slug=korvo";
  PlayFixture f;
  auto r = f.vey({"play", "TITLE", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The default opener is xdg-open, shown by --dry-run without starting it.
  EXPECT_EQ(r.out, "xdg-open " + url + "\n");

  // The --browser text is split like a shell command, so 'my browser' stays one word, and {url} is
  // replaced by the page.
  r = f.vey({"play", "TITLE", "--dry-run", "--browser", "'my browser' --app={url}"});
  EXPECT_EQ(r.out, "my browser --app=" + url + "\n");

  // A real start, without waiting for the browser.
  f.box.write("browser.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/browser.out.tmp\"\n"
              "mv \"$(dirname \"$0\")/browser.out.tmp\" \"$(dirname \"$0\")/browser.out\"\n");
  ::chmod(f.box.path("browser.sh").c_str(), 0755);
  // The browser script writes its arguments to a temporary file and then renames it, so the wait
  // loop never reads a half-written browser.out. This template has no {url}, so the page arrives
  // as the last argument, after --new-window.
  r = f.vey({"play", "TITLE", "--browser", f.box.path("browser.sh").string() + " --new-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "opened " + url + "\n");
  // Waits at most 200 × 25 ms, five seconds in all, because vey does not wait for the browser.
  for (int i = 0; i < 200 && !fs::exists(f.box.path("browser.out")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(f.box.read("browser.out"), "--new-window\n" + url + "\n");
  // Opening a browser records no session.
  EXPECT_FALSE(fs::exists(f.box.path("state/sessions.json")));

  // A missing browser program fails with the system's error text.
  r = f.vey({"play", "TITLE", "--browser", f.box.path("no-such-browser").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vey: could not open a browser: No such file or directory\n");

  // A browser build with no url leaves nothing to start.
  f.manifest["builds"] = Json::array({{{"kind", "browser"}}});
  r = f.vey({"play", "TITLE"});
  EXPECT_EQ(r.err, "vey: Korvo has no published build to start\n");
}

// Starts with no sessions file, then writes a mixed history and checks the summary.
TEST(Sessions, PlayedNotMeasuredAndRunning) {
  PlayFixture f;
  auto r = f.vey({"sessions"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "nothing played yet\n");

  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Every measured session starts at 1000, so only its length matters.
  auto measured = [](std::string slug, std::int64_t seconds) {
    return Json{{"slug", slug},
                {"build", "b1"},
                {"state", "measured"},
                {"started_at", 1000},
                {"ended_at", 1000 + seconds},
                {"seconds", seconds},
                {"exit_code", 0}};
  };
  // Sessions with a pid but no end. Detached ones count as not measured, and running ones are
  // listed only when their pid is live.
  auto with_pid = [](std::string slug, std::string state, std::int64_t pid, std::int64_t started) {
    return Json{{"slug", slug}, {"build", "b7"}, {"state", state}, {"started_at", started}, {"pid", pid}};
  };
  // korvo has 3700 + 30 = 3730 measured seconds, about 62 minutes, shown as "1h 2m", plus one
  // detached session. zeta has only two detached sessions, so its time is "—". The running korvo
  // uses this test's own pid, started 125 s ago, which shows as "for 2m". The two "gone" entries,
  // with pid 0 and a pid too large to be live, appear nowhere.
  Json doc = {{"version", 1},
              {"sessions",
               {measured("korvo", 3700), with_pid("korvo", "detached", 1, 5), measured("korvo", 30),
                with_pid("zeta", "detached", 1, 5), with_pid("zeta", "detached", 1, 6), measured("aria", 42),
                with_pid("korvo", "running", ::getpid(), now - 125), with_pid("gone", "running", 0, now),
                with_pid("gone", "running", 999999999, now)}}};
  f.box.write("state/sessions.json", pretty_json(doc));
  r = f.vey({"sessions"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Played titles come out in alphabetical order, not in the order they were recorded.
  EXPECT_EQ(r.out,
            "── played ──\n"
            "aria                    42s\n"
            "korvo                 1h 2m   (+1 not measured)\n"
            "zeta                      —   (2 not measured)\n"
            "\n"
            "── running ──\n"
            "korvo            b7 for 2m\n");
}

}  // namespace
}  // namespace vey::testing
