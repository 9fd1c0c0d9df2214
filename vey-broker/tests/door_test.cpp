/*
 * Exercises the broker's door end to end over a real Unix socket in a sandbox directory. Tests
 * open a door through the fixture's open helper, connect GameClient instances and check the
 * replies, file modes, connection counts and recorded reports. The fixture's context is shared by
 * the door and the assertions. Values the door's own threads change, such as context->connections
 * and context->consent, are polled through eventually rather than read once. open installs an
 * export_path hook, so each path the door exports lands in exported.
 */
#include "vey/broker/door.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door_fixture.h"
#include "vey/broker/socket_path.h"
#include "vey/testing/game_client.h"
#include "vey/vault/personal_sign.h"

namespace vey::broker {
namespace {

using namespace std::chrono_literals;
using testing::DoorFixture;
using testing::kAddress;
using vey::testing::GameClient;

// Keeps the permission bits plus setuid, setgid and sticky (the low 12) so a mode compares to a
// plain octal such as 0700. lstat reports a symlink's own mode rather than its target's. A failed
// lstat records a test failure and still returns bits from the zeroed stat.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Polls a condition the door reaches on its own threads; fails the test after a few seconds.
bool eventually(const std::function<bool()>& condition) {
  // 5000 tries with a 1 ms sleep each give at least about five seconds. The check after the loop
  // gives the condition one more chance after the final sleep.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// Inside this namespace the fixture's name hides broker::Door, which is why the helper's return
// type spells broker::Door.
class Door : public DoorFixture {
 protected:
  // The test never makes this socket's parent directory, and the end-to-end test expects the door
  // to create it with mode 0700.
  std::filesystem::path socket = box.path("run/vey/launcher.sock");
  std::vector<std::string> exported;

  // The export hook is set before opening so the exported path is captured. A failed open is
  // recorded as a test failure and returns nullptr, so callers can ASSERT_TRUE on the pointer.
  std::unique_ptr<broker::Door> open(const std::filesystem::path& path) {
    context->export_path = [this](const std::string& p) { exported.push_back(p); };
    auto door = open_door_at(context, path);
    EXPECT_TRUE(door.has_value()) << door.error();
    return door ? std::move(*door) : nullptr;
  }
  // The expectation flags a failed connect before the client is moved out, so the failure is
  // already in the test log.
  GameClient connect(const std::filesystem::path& path) {
    auto client = GameClient::connect(path);
    EXPECT_TRUE(client.has_value()) << client.error();
    return std::move(client.value());
  }
};

TEST(DoorSocketPath, FollowsTheFourRulesInOrder) {
  vey::testing::Sandbox box;
  const std::string runtime = box.root().string();
  struct Case {
    std::map<std::string, std::string> env;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{{"VEY_LAUNCHER_SOCKET", "rel/d.sock"}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", "/h"}}, "rel/d.sock"},
      {{{"VEY_LAUNCHER_SOCKET", ""}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", "/h"}}, runtime + "/vey/launcher.sock"},
      {{{"XDG_RUNTIME_DIR", runtime + "/missing"}, {"HOME", "/h"}}, "/h/.cache/vey/launcher/launcher.sock"},
      {{{"XDG_RUNTIME_DIR", ""}, {"HOME", "/h"}}, "/h/.cache/vey/launcher/launcher.sock"},
      {{{"HOME", ""}}, "./vey-launcher.sock"},
      {{}, "./vey-launcher.sock"},
  };
  for (const auto& [env, path] : cases) EXPECT_EQ(door_socket_path(Environment::fixed(env)).string(), path);
}

TEST_F(Door, AGameDrivesTheProtocolEndToEnd) {
  make_account(true);
  // Answers queued for the player. allow(25) covers both trade signatures on the first connection.
  // allow(1) answers the fresh prompt after the reconnect.
  player_answers({ConsentAnswer::allow(25), ConsentAnswer::allow(1)});
  auto door = open(socket);
  ASSERT_TRUE(door);
  // The door exports its path exactly once, through the hook installed by open.
  EXPECT_EQ(exported, std::vector<std::string>{socket.string()});
  EXPECT_EQ(mode_of(socket) & 0777, 0600u);
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(mode_of(socket.parent_path()), 0700u);  // made by the door

  GameClient game = connect(socket);
  // Three requests in one write, with a blank line between: three replies, in order.
  ASSERT_TRUE(
      game.send_raw("{\"op\":\"identity\"}\n\n   "
                    "\n{\"op\":\"hello\",\"game\":\"korvo\"}\n{\"op\":\"identity\"}\n"));
  // The first identity comes before hello and is refused. The blank and whitespace-only lines get
  // no reply, which is why exactly three lines follow.
  EXPECT_EQ(parse_json(game.read_line().value()).value()["reason"],
            "identity: say hello first — every verb needs the game's name");
  EXPECT_EQ(parse_json(game.read_line().value()).value()["signer"], "local");
  // The exact bytes show that a reply is written with its keys in alphabetical order and with no
  // spaces.
  EXPECT_EQ(*game.read_line(), R"({"address":")" + std::string(kAddress) + R"(","host":")" + origin.base() +
                                   R"(","ok":true,"signer":"local"})");

  // The why field carries the reason. The reply's family comes from the text's first line, vey
  // trade.
  auto signed_reply = game.request({{"op", "sign"}, {"text", "vey trade\nsword"}, {"why", "trade"}});
  ASSERT_TRUE(signed_reply) << signed_reply.error();
  EXPECT_EQ((*signed_reply)["family"], "trade");
  // Recovering the signer from the text and signature must give the account's address, so the
  // signature covers exactly the text sent.
  EXPECT_EQ(vault::recover_signer("vey trade\nsword", (*signed_reply)["signature"].get<std::string>()),
            std::string(kAddress));
  // A second trade message falls under the 25-signature grant, so no new prompt is shown.
  EXPECT_EQ((*game.request({{"op", "sign"}, {"text", "vey trade\nshield"}}))["ok"], true);
  EXPECT_EQ(player.shown().size(), 1u);

  // Each game is served on a thread of its own, named for the door.
  EXPECT_TRUE(eventually([] {
    // Linux lists each thread of this process under /proc/self/task with its name in comm. The
    // check passes once any thread named vey-door exists.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == "vey-door") return true;
    }
    return false;
  }));

  // A reconnecting game starts with no name and no grants.
  game.close();
  GameClient again = connect(socket);
  // The new connection has not said hello, so sign is refused before any consent is asked.
  EXPECT_EQ((*again.request({{"op", "sign"}, {"text", "vey trade\nx"}}))["reason"],
            "sign: say hello first — every verb needs the game's name");
  ASSERT_TRUE(again.hello("korvo"));
  EXPECT_EQ((*again.request({{"op", "sign"}, {"text", "vey trade\nx"}}))["ok"], true);
  // The fresh hello needed a fresh prompt, which the queued allow(1) answered.
  EXPECT_EQ(player.shown().size(), 2u);
}

// Uses its own context whose only environment variable points XDG_RUNTIME_DIR at the sandbox root,
// so open_door resolves to root/vey/launcher.sock. With no export_path hook set, the test expects
// that path in the process's VEY_LAUNCHER_SOCKET.
TEST_F(Door, OpensAtTheResolvedPathAndTellsTheGamesItStarts) {
  auto own = std::make_shared<DoorContext>(origin.base(), signer,
                                           Environment::fixed({{"XDG_RUNTIME_DIR", box.root().string()}}));
  // A no-op report keeps this door's reports out of the test's output.
  own->report = [](std::string_view) {};
  auto door = open_door(own);
  ASSERT_TRUE(door) << door.error();
  const std::filesystem::path expected = box.path("vey/launcher.sock");
  EXPECT_EQ((*door)->path(), expected);
  const char* exported_path = std::getenv("VEY_LAUNCHER_SOCKET");
  ASSERT_NE(exported_path, nullptr);
  EXPECT_EQ(exported_path, expected.string());
  ::unsetenv("VEY_LAUNCHER_SOCKET");
  GameClient game = connect(expected);
  EXPECT_TRUE(game.hello("korvo"));
}

// A regular file at the path is refused with an explanatory error and keeps its content. A
// directory is refused too, and its contents survive.
TEST_F(Door, OpeningKeepsWhatIsNotASocketAndReplacesAStaleOne) {
  const auto file = box.write("run/file.sock", "precious");
  auto refused = open_door_at(context, file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file.string() +
                                 " is there and is not a socket — the door will not delete it. Move it "
                                 "away, or point VEY_LAUNCHER_SOCKET somewhere else.");
  EXPECT_EQ(box.read("run/file.sock"), "precious");
  std::filesystem::create_directories(box.path("run/dir.sock/inside"));
  EXPECT_FALSE(open_door_at(context, box.path("run/dir.sock")));
  EXPECT_TRUE(std::filesystem::exists(box.path("run/dir.sock/inside")));

  // A second launcher takes over the path of the first; games reach the second.
  auto first = open(socket);
  auto second_context = make_context();
  auto second = open_door_at(second_context, socket);
  ASSERT_TRUE(second) << second.error();
  GameClient game = connect(socket);
  ASSERT_TRUE(game.hello("korvo"));
  // Each context counts only its own connections, so a game reaching the second door shows up on
  // second_context alone.
  EXPECT_EQ(second_context->connections.load(), 1u);
  EXPECT_EQ(context->connections.load(), 0u);
}

// The door did not make this directory, so the test's 0755 stays, while the socket itself still
// gets 0600.
TEST_F(Door, LeavesTheModesOfADirectoryItDidNotMake) {
  std::filesystem::create_directories(box.path("shared"));
  ::chmod(box.path("shared").c_str(), 0755);
  auto door = open(box.path("shared/door.sock"));
  ASSERT_TRUE(door);
  EXPECT_EQ(mode_of(box.path("shared")), 0755u);
  EXPECT_EQ(mode_of(box.path("shared/door.sock")) & 0777, 0600u);
}

TEST_F(Door, ASocketPathHasAtMost103Bytes) {
  const std::string base = box.path("p/").string();
  ASSERT_LT(base.size(), 90u);
  // The base is under 90 bytes, so padding with x reaches exactly 103 and 104 bytes. For example,
  // a 40-byte base gets 63 x's for longest and 64 for too_long.
  const std::filesystem::path longest = base + std::string(103 - base.size(), 'x');
  const std::filesystem::path too_long = base + std::string(104 - base.size(), 'x');
  auto refused = open_door_at(context, too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), too_long.string() + ": a socket path is at most 103 bytes, and this one is 104");
  // The refusal happens before anything is created at the path.
  EXPECT_FALSE(std::filesystem::exists(too_long));
  // The path alone decides these, which is how the window client knows a restart cannot help.
  EXPECT_EQ(check_socket_path(too_long).error(), refused.error());
  // An empty path is refused as well.
  EXPECT_FALSE(check_socket_path(""));
  EXPECT_TRUE(check_socket_path(longest));
  auto door = open(longest);
  ASSERT_TRUE(door);
  GameClient game = connect(longest);
  EXPECT_TRUE(game.hello("korvo"));
}

// Thirty-two games that have all said hello fill the door. The next connection is closed without a
// reply, and exactly one report is recorded.
TEST_F(Door, TheThirtyThirdGameIsTurnedAway) {
  auto door = open(socket);
  ASSERT_TRUE(door);
  std::vector<GameClient> games;
  for (int i = 0; i < 32; ++i) {
    games.push_back(connect(socket));
    ASSERT_TRUE(games.back().hello("g" + std::to_string(i)));
  }
  GameClient extra = connect(socket);
  EXPECT_TRUE(extra.wait_closed());
  EXPECT_EQ(recorded_reports(), std::vector<std::string>{"vey: 32 games already hold the door — refusing one more"});
  // Every one of the 32 is still served.
  for (auto& game : games) EXPECT_EQ((*game.request({{"op", "identity"}}))["ok"], true);

  // A place frees only after the door's thread notices the close, so the count is polled down to
  // 31 before the next game connects.
  games.front().close();
  ASSERT_TRUE(eventually([&] { return context->connections.load() == 31; }));
  GameClient next = connect(socket);
  EXPECT_TRUE(next.hello("latecomer"));
}

TEST_F(Door, ALineOverTheCapIsRefusedAndEndsTheConnection) {
  auto door = open(socket);
  ASSERT_TRUE(door);
  GameClient game = connect(socket);
  ASSERT_TRUE(game.hello("korvo"));
  // No line feed at all: the door stops reading once the line passes the cap.
  const std::string endless(kMaxRequestLine + 1, 'x');
  ASSERT_TRUE(game.send_raw(endless));
  EXPECT_EQ(game.read_line(), R"({"ok":false,"reason":"request line over 1048576 bytes"})");
  EXPECT_TRUE(game.wait_closed());
  // The count reaches zero only after the door's thread lets the closed connection go.
  ASSERT_TRUE(eventually([&] { return context->connections.load() == 0; }));

  // A line of exactly the cap is still read (and answered as the JSON it is not).
  GameClient other = connect(socket);
  ASSERT_TRUE(other.send_raw(std::string(kMaxRequestLine, ' ') + "{\"op\":\"hello\",\"game\":\"korvo\"}\n"));
  EXPECT_EQ(other.read_line(), R"({"ok":false,"reason":"request line over 1048576 bytes"})");
  GameClient fits = connect(socket);
  // The padding plus the 29-byte request comes to 11 bytes under the cap, and surrounding white
  // space is trimmed before parsing, so hello succeeds.
  ASSERT_TRUE(fits.send_raw(std::string(kMaxRequestLine - 40, ' ') + "{\"op\":\"hello\",\"game\":\"korvo\"}\n"));
  EXPECT_EQ(parse_json(fits.read_line().value()).value()["ok"], true);
}

TEST_F(Door, ALineThatIsNotUtf8EndsTheConnectionWithoutAReply) {
  auto door = open(socket);
  ASSERT_TRUE(door);
  GameClient game = connect(socket);
  ASSERT_TRUE(
      game.send_raw("{\"op\":\"hello\",\"game\":\"korvo\"}\n{\"op\":\"title\",\"slug\":\"\xc0\xaf\"}\n"
                    "{\"op\":\"identity\"}\n"));
  EXPECT_EQ(parse_json(game.read_line().value()).value()["ok"], true);
  EXPECT_FALSE(game.read_line());
  EXPECT_TRUE(game.closed());
}

TEST_F(Door, TwoGamesAskingAtOnceArePromptedInQueueOrder) {
  make_account(true);
  auto door = open(socket);
  ASSERT_TRUE(door);
  GameClient first = connect(socket);
  GameClient second = connect(socket);
  ASSERT_TRUE(first.hello("first"));
  ASSERT_TRUE(second.hello("second"));
  // second asks first, and the test waits until its prompt is queued before first asks. That fixes
  // the queue order, so the refusal goes to second and the allow goes to first.
  ASSERT_TRUE(second.send_raw(R"({"op":"sign","text":"vey chat\nfrom second"})"
                              "\n"));
  ASSERT_TRUE(eventually([&] { return context->consent.size() == 1; }));
  ASSERT_TRUE(first.send_raw(R"({"op":"sign","text":"vey chat\nfrom first"})"
                             "\n"));
  ASSERT_TRUE(eventually([&] { return context->consent.size() == 2; }));
  // While the player has not answered, the waiting game's connection answers nothing.
  EXPECT_FALSE(second.read_line(20ms));

  player_answers({ConsentAnswer::refused(), ConsentAnswer::allow(1)});
  EXPECT_EQ(parse_json(second.read_line().value()).value()["refused_by"], "the player");
  EXPECT_EQ(parse_json(first.read_line().value()).value()["ok"], true);
  const auto shown = player.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].game, "second");
  EXPECT_EQ(shown[1].game, "first");
}

TEST_F(Door, ClosingTheDoorRefusesAGameStillWaitingForThePlayer) {
  auto door = open(socket);
  ASSERT_TRUE(door);
  GameClient game = connect(socket);
  ASSERT_TRUE(game.hello("korvo"));
  ASSERT_TRUE(game.send_raw(R"({"op":"sign","text":"vey chat\nx"})"
                            "\n"));
  ASSERT_TRUE(eventually([&] { return context->consent.size() == 1; }));
  door->close();
  // Checked right after close with no polling, so close must not return until the connections are
  // gone.
  EXPECT_EQ(context->connections.load(), 0u);
  EXPECT_TRUE(game.wait_closed());
  EXPECT_TRUE(recorded_reports().empty());  // a deliberate close is not an accept failure
}

}  // namespace
}  // namespace vey::broker
