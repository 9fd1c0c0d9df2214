// vey hive voice-new, whoami, say and presence end to end, against a fake origin that posts a
// fake relay; and a watched play that holds presence at that relay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/fake_relay.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

// Runs vey hive commands and vey play with a FakeOrigin whose channels route advertises a
// FakeRelay. The tests check the voice key file, the published events, and presence around a play.
// HiveFixture gives each test a sandbox, the origin and the relay, and runs the binary with its
// state and games directories inside the sandbox. Tests call voice-new first whenever they need a
// key. install_game writes a shell-script game, its install receipt and a manifest so that play
// can launch it. The timing cases bound how long a stalling relay or origin may hold the game.
struct HiveFixture {
  Sandbox box;
  FakeOrigin origin;
  FakeRelay relay;
  // The relay runs the given script. The channels route starts with the relay's URL and an empty
  // list, and tests re-register the route to change it.
  explicit HiveFixture(RelayScript script = {}) : relay(std::move(script)) {
    origin.on("GET", "/api/hive/channels", Reply::json({{"relay", relay.url()}, {"channels", Json::array()}}));
  }

  // --host is prepended to every argument list. VEY_STATE and VEY_GAMES point into the sandbox,
  // and SSL_CERT_FILE is copied from the test's own environment.
  ProcessResult vey(std::vector<std::string> args) {
    auto env = isolated_env(box.root());
    env["VEY_STATE"] = box.path("state").string();
    env["VEY_GAMES"] = box.path("games").string();
    env["SSL_CERT_FILE"] = std::getenv("SSL_CERT_FILE");
    args.insert(args.begin(), {"--host", origin.base()});
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_process(vey_binary(), options);
  }
  fs::path key_file() const { return box.path("state/voice/voice.nsec"); }
  // The npub voice-new printed.
  static std::string npub_of(const std::string& out) { return out.substr(8, out.find('\n') - 8); }
};

// Returns the permission bits plus the setuid, setgid and sticky bits. st is zeroed first, so a
// failed stat reads as 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A symlink to a missing file reads as no voice: exit 0, the usual message, and nothing on stderr.
TEST(HiveVoice, ADanglingKeyLinkIsNoVoice) {
  HiveFixture f;
  fs::create_directories(f.key_file().parent_path());
  fs::create_symlink(f.box.path("gone.nsec"), f.key_file());
  auto none = f.vey({"hive", "whoami"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "no voice on this machine — `vey hive voice-new` makes one\n");
  EXPECT_EQ(none.err, "");
}

TEST(HiveVoice, NewWhoamiAndReplace) {
  HiveFixture f;
  auto none = f.vey({"hive", "whoami"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "no voice on this machine — `vey hive voice-new` makes one\n");

  auto made = f.vey({"hive", "voice-new"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string npub = HiveFixture::npub_of(made.out);
  EXPECT_TRUE(npub.starts_with("npub1")) << made.out;
  EXPECT_EQ(made.out, "npub    " + npub + "\nsaved   " + f.key_file().string() +
                          "\n\nBack it up as an nsec if you want this identity to survive this\n"
                          "machine. It is a speaking key: no funds, no transactions, and vey\n"
                          "never sees it. Bind it to a wallet later with the hive page if you\n"
                          "want a sworn name rather than a bare key.\n");
  EXPECT_EQ(mode_of(f.key_file()), 0600u);
  EXPECT_EQ(mode_of(f.key_file().parent_path()), 0700u);
  // Kept so the test can show that a refused voice-new leaves the file untouched.
  const std::string key_text = f.box.read("state/voice/voice.nsec");
  EXPECT_TRUE(key_text.starts_with("nsec1"));

  auto me = f.vey({"hive", "whoami"});
  EXPECT_EQ(me.status, 0);
  EXPECT_EQ(me.out, "npub    " + npub + "\nkey     " + f.key_file().string() +
                        "\n\nThis is a SPEAKING key, not a wallet — it holds no funds and signs\n"
                        "no transaction. It sits at 0600 unencrypted, so anyone who can read\n"
                        "your home directory can speak as you in the hive. vey never sees it.\n");

  // Without --yes an existing key is never overwritten: the command exits 1 and the file keeps its
  // old contents.
  auto again = f.vey({"hive", "voice-new"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vey: a voice already exists at " + f.key_file().string() +
                           " — `--yes` replaces it, and everything said under the old npub stays under the old npub\n");
  EXPECT_EQ(f.box.read("state/voice/voice.nsec"), key_text);

  auto replaced = f.vey({"hive", "voice-new", "--yes"});
  ASSERT_EQ(replaced.status, 0);
  // --yes makes a fresh key with a new npub, still written at 0600.
  EXPECT_NE(HiveFixture::npub_of(replaced.out), npub);
  EXPECT_EQ(mode_of(f.key_file()), 0600u);
  // Nothing of this reaches the network.
  EXPECT_EQ(f.origin.requests().size(), 0u);
  EXPECT_TRUE(f.relay.messages().empty());
}

TEST(HiveSay, PublishesToTheHouseRelay) {
  HiveFixture f;
  ASSERT_EQ(f.vey({"hive", "voice-new"}).status, 0);
  // A plain say publishes kind 1 tagged t vey, and --room publishes kind 9 tagged h with the room.
  // An empty room falls back to kind 1. Only the first word argument becomes content, and an empty
  // string still counts as something to say.
  const struct {
    std::vector<std::string> args;
    std::int64_t kind;
    Json tags;
  } cases[] = {
      {{"hive", "say", "hello hive", "extra", "words"}, 1, Json::array({Json::array({"t", "vey"})})},
      {{"hive", "say", "in the lobby", "--room", "lobby"}, 9, Json::array({Json::array({"h", "lobby"})})},
      {{"hive", "say", "", "--room", ""}, 1, Json::array({Json::array({"t", "vey"})})},
  };
  // The relay keeps every event, so each case must add exactly one.
  std::size_t stored = 0;
  for (const auto& [args, kind, tags] : cases) {
    auto r = f.vey(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto events = f.relay.server().stored();
    ASSERT_EQ(events.size(), ++stored);
    const auto& event = events.back();
    EXPECT_EQ(event.kind, kind);
    EXPECT_EQ(Json(event.tags), tags);
    EXPECT_EQ(event.content, args[2]);
    // whoami is run again to get the npub that the line must name, ahead of the relay URL and the
    // event id.
    EXPECT_EQ(r.out, "speaking as " + HiveFixture::npub_of(f.vey({"hive", "whoami"}).out) + " on " + f.relay.url() +
                         "\npublished " + event.id + "\n");
  }

  // Giving no message argument at all is refused, unlike the empty string above.
  auto missing = f.vey({"hive", "say"});
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.err, "vey: needs something to say\n");
}

TEST(HiveSay, DryRunSignsAndReadsTheChannelsButSendsNothing) {
  HiveFixture f;
  ASSERT_EQ(f.vey({"hive", "voice-new"}).status, 0);
  // A dry run fetches the channels once and prints the signed event as pretty JSON, sending
  // nothing to the relay.
  auto r = f.vey({"hive", "say", "just looking", "--dry-run", "--room", "korvo"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto event = parse_json(r.out);
  ASSERT_TRUE(event) << r.out;
  EXPECT_EQ((*event)["kind"], 9);
  EXPECT_EQ((*event)["content"], "just looking");
  EXPECT_EQ(r.out, pretty_json(*event) + "\n");
  EXPECT_EQ(f.origin.count("GET", "/api/hive/channels"), 1u);
  EXPECT_TRUE(f.relay.messages().empty());
}

TEST(HiveSay, RefusalsAndRelayTextsAreCleaned) {
  // The relay answers every EVENT with an OK false whose reason holds an escape sequence; the CLI
  // must show that sequence collapsed to a dot.
  HiveFixture f(answer_script([](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] != "EVENT") return std::nullopt;
    return std::vector<Frame>{Frame::json({"OK", m[1]["id"], false, "blocked: \x1b[2Jgone"})};
  }));
  ASSERT_EQ(f.vey({"hive", "voice-new"}).status, 0);
  auto r = f.vey({"hive", "say", "hi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vey: the relay refused the note: blocked: ·gone\n");

  f.origin.on("GET", "/api/hive/channels", Reply::json({{"relay", nullptr}}));
  auto no_relay = f.vey({"hive", "say", "hi"});
  EXPECT_EQ(no_relay.err, "vey: the house has posted no relay\n");

  // With no relay posted, presence fails as well. Once the relay is back, busy is refused as an
  // unknown status.
  auto busy = f.vey({"hive", "presence", "--status", "busy"});
  EXPECT_EQ(busy.status, 1);
  f.origin.on("GET", "/api/hive/channels", Reply::json({{"relay", f.relay.url()}}));
  busy = f.vey({"hive", "presence", "--status", "busy"});
  EXPECT_EQ(busy.err, "vey: unknown status busy — online or away\n");
  // Four channel fetches means one per run, so even the invalid status is rejected only after the
  // channels are read.
  EXPECT_EQ(f.origin.count("GET", "/api/hive/channels"), 4u);
}

// A title whose game sleeps `seconds` and exits.
void install_game(HiveFixture& f, const std::string& seconds) {
  // The game is a shell script that sleeps the given seconds and exits 0; the receipt below points
  // its launch at that script and marks it executable.
  const std::string game = "#!/bin/sh\nsleep " + seconds + "\nexit 0\n";
  f.box.write("games/korvo/b1/bin/game", game);
  ::chmod(f.box.path("games/korvo/b1/bin/game").c_str(), 0755);
  Json receipt = {
      {"slug", "korvo"},
      {"build", "b1"},
      {"files", Json::array({{{"path", "bin/game"}, {"executable", true}, {"bytes", game.size()}, {"sha256", ""}}})},
      {"launch", {{"exec", "bin/game"}, {"args", Json::array()}, {"cwd", "."}, {"env", Json::object()}}},
  };
  // The receipt sits in the build directory and the bare manifest at the sandbox root; play is
  // given the manifest's path.
  f.box.write("games/korvo/b1/.vey-install.json", pretty_json(receipt) + "\n");
  f.box.write("korvo.json", pretty_json(Json{{"slug", "korvo"}, {"name", "Korvo"}}));
}

TEST(HivePresence, HeldWhileAWatchedGamePlays) {
  HiveFixture f;
  ASSERT_EQ(f.vey({"hive", "voice-new"}).status, 0);
  const std::string npub = HiveFixture::npub_of(f.vey({"hive", "whoami"}).out);
  install_game(f, "0.5");

  auto r = f.vey({"play", f.box.path("korvo.json").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("hive: " + npub + " online while you play korvo\n"), std::string::npos) << r.out;
  // The game starts first; presence comes up beside it.
  EXPECT_TRUE(r.out.starts_with("playing korvo build b1 (pid ")) << r.out;
  std::vector<std::string> contents;
  for (const Json& m : f.relay.messages()) {
    // Presence is sent as kind 20001 events whose content is the status.
    if (m[0] == "EVENT" && m[1]["kind"] == 20001) contents.push_back(m[1]["content"]);
  }
  // Offline was sent before vey ended: the holder is joined before the play is recorded.
  EXPECT_EQ(contents, (std::vector<std::string>{"online", "offline"}));

  // --quiet drops the hive line from stdout.
  auto quiet = f.vey({"play", f.box.path("korvo.json").string(), "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("hive: "), std::string::npos);

  // A loopback relay URL with nothing expected to listen makes presence fail with a warning on
  // stderr, while play still exits 0.
  f.origin.on("GET", "/api/hive/channels", Reply::json({{"relay", "wss://127.0.0.1:1/"}}));
  install_game(f, "1");
  auto unreachable = f.vey({"play", f.box.path("korvo.json").string()});
  ASSERT_EQ(unreachable.status, 0) << unreachable.err;
  EXPECT_EQ(unreachable.err, "vey: hive presence unavailable (could not reach 127.0.0.1:1) — playing anyway\n");
}

// A relay or a house that stalls holds neither the game nor the command, and the playtime is the
// game's own. The program's own limits are in force (20 s reads, 60 s for authentication).
TEST(HivePresence, AStallingRelayOrHouseNeverHoldsTheGame) {
  RelayScript drip;
  // Sends a NOTICE every second before authentication, so the stream never goes quiet.
  drip.drip_before_auth = relay::Drip{Frame::json({"NOTICE", "soon"}), std::chrono::milliseconds(1'000)};
  const struct {
    const char* name;
    RelayScript script;
    std::chrono::milliseconds house_delay;
  } cases[] = {
      {"relay never sends AUTH", challenge_script(std::nullopt), std::chrono::milliseconds(0)},
      {"relay drips NOTICEs", drip, std::chrono::milliseconds(0)},
      {"house slow on the channel list", {}, std::chrono::milliseconds(30'000)},
  };
  for (const auto& [name, script, house_delay] : cases) {
    SCOPED_TRACE(name);
    HiveFixture f(script);
    Reply channels = Reply::json({{"relay", f.relay.url()}});
    // A 30 s delay would outlast both the game and the 8 s time bound below.
    channels.delay = house_delay;
    f.origin.on("GET", "/api/hive/channels", channels);
    ASSERT_EQ(f.vey({"hive", "voice-new"}).status, 0);
    install_game(f, "0.3");

    const auto start = std::chrono::steady_clock::now();
    auto r = f.vey({"play", f.box.path("korvo.json").string()});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.err;
    // Each stall is expected to pass without any message on stderr.
    EXPECT_EQ(r.err, "");
    // Whole seconds: a 0.3 s game can straddle one boundary.
    const auto played = r.out.find("played ");
    ASSERT_NE(played, std::string::npos) << r.out;
    EXPECT_TRUE(r.out.substr(played) == "played 0s\n" || r.out.substr(played) == "played 1s\n") << r.out;
    // The recorded session must hold the game's own time, at most one second, not the time spent
    // waiting on the relay or the house.
    auto sessions = parse_json(f.box.read("state/sessions.json"));
    ASSERT_TRUE(sessions) << sessions.error();
    const Json& session = sessions->at("sessions").back();
    EXPECT_LE(session.at("seconds").get<std::int64_t>(), 1) << *sessions;
#ifdef NDEBUG
    // Elapsed time is bounded only in builds where NDEBUG is defined.
    EXPECT_LT(took, std::chrono::seconds(8));
#else
    (void)took;
#endif
  }
}

}  // namespace
}  // namespace vey::testing
