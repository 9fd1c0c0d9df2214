// The headless door: its terminal prompt says what the window's prompt says and takes the same
// choices, and the program serves real games — unlocked on its input, signing as the account.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <sstream>
#include <thread>

#include "terminal_consent.h"
#include "vey/core/files.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/game_client.h"
#include "vey/testing/light_keystore.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/personal_sign.h"

// Passed to posix_spawn as envp elsewhere is not used; here it only declares the process
// environment symbol for POSIX spawning.
extern char** environ;

namespace vey::devdoor {
namespace {
namespace fs = std::filesystem;
using broker::ConsentAnswer;

using testing::kKeyAddress;
using testing::kLightKeystore;
using testing::kPassphrase;

// Returns a request from the game "wren" in the "score" family, so every prompt below names that
// game and family.
std::shared_ptr<broker::ConsentRequest> request(std::string text, std::string reason) {
  auto r = std::make_shared<broker::ConsentRequest>();
  r->game = "wren";
  r->family = "score";
  r->text = std::move(text);
  r->reason = std::move(reason);
  return r;
}

// Pins the prompt's exact wording, because a game developer reads this block in place of the
// window's prompt.
TEST(TerminalPrompt, SaysWhatTheWindowSays) {
  // This view carries an account address, so the status line names the signing address.
  const broker::SignerView unlocked{true, true, std::string(kKeyAddress), true};
  // The escape byte in the text comes out as [U+001B], and the reason's newline becomes a space.
  // The size line counts the raw text: "vey score" (9) + newline (1) + "1200 points" (11) + escape
  // (1) + "[2J" (3) = 25 bytes on 2 lines.
  EXPECT_EQ(consent_block(*request("vey score\n1200 points\x1b[2J", "post\nyour score"), unlocked),
            "── a game wants a signature ──\n"
            "wren wants to sign a score message\n"
            "it says: post your score\n"
            "the whole of what would be signed (2 lines, 25 bytes):\n"
            "  │ vey score\n"
            "  │ 1200 points[U+001B][2J\n"
            "an EIP-191 message moves no money — signing one can never be a transaction\n"
            "signs as 0x2c7536E3605D9C16a7a3D7b1898e529396a65c23\n"
            "a grant is counted, and only for this game and this kind of message\n"
            "there is no \"always\" — every grant is forgotten when the launcher closes\n");
  // No address in this view, so the status line instead warns that allowing produces no signature.
  const broker::SignerView none{true, false, std::nullopt, false};
  // A reason of only spaces is treated as no reason at all.
  const std::string bare = consent_block(*request("vey score", "  "), none);
  EXPECT_NE(bare.find("\nit gave no reason\n"), std::string::npos) << bare;
  EXPECT_NE(bare.find("\nno account on this machine — allowing will not produce a signature\n"), std::string::npos);
  EXPECT_EQ(choices_line(), "  [0] Refuse   [1] Just this one   [25] Allow 25   [100] Allow 100");
}

TEST(TerminalPrompt, TakesTheChoicesTyped) {
  // Each typed string paired with the answer parse_choice must give, or nullopt where it must
  // reject.
  const std::pair<const char*, std::optional<ConsentAnswer>> cases[] = {
      {"0", ConsentAnswer::refused()},
      {" 1 ", ConsentAnswer::allow(1)},
      {"25\r", ConsentAnswer::allow(25)},
      {"100", ConsentAnswer::allow(100)},
      {"2", std::nullopt},
      {"y", std::nullopt},
      {"", std::nullopt},
  };
  // Streams typed so the failing case is named in the test output.
  for (const auto& [typed, answer] : cases) EXPECT_EQ(parse_choice(typed), answer) << typed;

  // A typo asks again; the end of input refuses, as closing the window does.
  std::deque<std::string> typed{"yes", "25"};
  std::ostringstream out;
  // Hands out the queued lines in order; once the queue is empty it returns nullopt, which ask
  // takes as the end of input.
  TerminalConsent prompt(out, [&]() -> std::optional<std::string> {
    if (typed.empty()) return std::nullopt;
    std::string line = typed.front();
    typed.pop_front();
    return line;
  });
  const broker::SignerView view{};
  // "yes" is rejected and "25" is accepted, so the first ask returns Allow 25 after one retry.
  EXPECT_EQ(prompt.ask(*request("vey score", ""), view), ConsentAnswer::allow(25));
  // The typed line is never echoed to out, so the hint follows "your choice: " directly on the
  // same line.
  EXPECT_NE(out.str().find("your choice: type 0, 1, 25 or 100\nyour choice: → Allow 25\n"), std::string::npos)
      << out.str();
  // The queue is now empty, so this ask sees the end of input and refuses.
  EXPECT_EQ(prompt.ask(*request("vey score", ""), view), ConsentAnswer::refused());
  // The newline before the arrow closes the unanswered "your choice: " line.
  EXPECT_TRUE(out.str().ends_with("your choice: \n→ Refuse (no answer)\n")) << out.str();

  std::ostringstream shown;
  // The because text is what the prompt prints in parentheses after the standing answer.
  TerminalConsent standing(shown, ConsentAnswer::allow(100), "--allow 100");
  EXPECT_EQ(standing.ask(*request("vey score", ""), view), ConsentAnswer::allow(100));
  // Even with a standing answer, the choices line is printed before the answer the door gave.
  EXPECT_TRUE(shown.str().ends_with("[100] Allow 100\n→ Allow 100 (--allow 100)\n")) << shown.str();
}

// vey-dev-door in the background with its input given up front; stopped with SIGTERM.
class DoorProcess {
 public:
  // Starts the door with the sandbox's isolated environment. The whole of input is fed through a
  // pipe, and standard error is sent to a file that wait_for polls.
  DoorProcess(const testing::Sandbox& box, std::vector<std::string> args, const std::string& input) {
    err_ = box.path("door.err");
    std::vector<std::string> env_text;
    // env_text owns the strings. envp and argv only point into env_text and args, so both must
    // outlive posix_spawn below.
    for (const auto& [k, v] : testing::isolated_env(box.root())) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be the binary's full path.
    args.insert(args.begin(), VEY_DEV_DOOR_BINARY);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    // If the pipe fails, pid_ stays -1. The destructor then does nothing, and wait_for times out.
    if (::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's read end becomes the door's standard input.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // The child must not hold the write end; otherwise its own copy keeps the pipe open, and it
    // never sees end of input after the parent closes its end.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // Standard error goes to a fresh file, truncated on each start, so err() sees only this run.
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On failure pid_ is set to -1, so the destructor does not signal or wait on an unset pid.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    (void)write_all(in[1], input);
    ::close(in[1]);
  }
  // SIGTERM makes a door without a game stop serving. waitpid reaps the child so no zombie
  // outlives the test.
  ~DoorProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the standard error holds `text`.
  bool wait_for(std::string_view text) {
    // Polls at most 400 times, 25 ms apart, which is about ten seconds before giving up.
    for (int i = 0; i < 400; ++i) {
      if (err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // A missing or unreadable error file reads as empty, so polling can start before the door writes
  // anything.
  std::string err() const { return read_file(err_).value_or(""); }

 private:
  pid_t pid_ = -1;
  fs::path err_;
};

class DevDoor : public ::testing::Test {
 protected:
  // Each test starts with a keystore in the sandbox's config, so the door has an account to unlock
  // with kPassphrase.
  DevDoor() { box.write("config/vey/keystore.json", kLightKeystore); }
  testing::Sandbox box;
  // Declared after box, so box is constructed first. Swapping the two lines would call path on an
  // unconstructed Sandbox.
  std::string socket = box.path("door.sock").string();
};

TEST_F(DevDoor, AskedOnItsInputAndSignsAsTheAccount) {
  // The input lines, in order: the passphrase unlocks the account, "25" answers the first prompt,
  // and "0" answers the second. The host is only reported back by identity here.
  DoorProcess door(box, {"--ask", "--socket", socket, "--host", "http://127.0.0.1:9"},
                   std::string(kPassphrase) + "\n25\n0\n");
  // The door announces its socket on standard error only once it is listening, so connecting
  // before this line could fail.
  ASSERT_TRUE(door.wait_for("the game door is open at " + socket)) << door.err();
  EXPECT_NE(door.err().find(std::string(kKeyAddress) + " is unlocked until the door closes"), std::string::npos);

  auto game = testing::GameClient::connect(socket);
  ASSERT_TRUE(game) << game.error();
  // Greets the door as "wren", so every prompt below names that game.
  ASSERT_TRUE(game->hello("wren"));
  auto who = game->request({{"op", "identity"}});
  ASSERT_TRUE(who) << who.error();
  EXPECT_EQ((*who)["address"], kKeyAddress);
  // identity reports the --host value as given.
  EXPECT_EQ((*who)["host"], "http://127.0.0.1:9");

  const std::string text = "vey score\n1200 points";
  auto signed_ = game->request({{"op", "sign"}, {"text", text}, {"why", "post your score"}});
  ASSERT_TRUE(signed_) << signed_.error();
  ASSERT_EQ((*signed_)["ok"], true) << signed_->dump();
  // Recovers the signer from the signature over the same text; it must be the unlocked account.
  EXPECT_EQ(vault::recover_signer(text, (*signed_)["signature"].get<std::string>()).value_or(""), kKeyAddress);
  EXPECT_NE(door.err().find("wren wants to sign a score message\nit says: post your score\n"), std::string::npos)
      << door.err();
  // "Allow 25" covers the next 24 of the family without a prompt; another family asks, and "0" refuses.
  for (int i = 0; i < 24; ++i) ASSERT_EQ((*game->request({{"op", "sign"}, {"text", text}}))["ok"], true);
  // A chat message is another family, so the Allow 25 grant does not cover it. The door prompts
  // again and reads "0".
  auto refused = game->request({{"op", "sign"}, {"text", "vey chat\nhi"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(
      *refused,
      Json({{"ok", false}, {"reason", "you refused to let wren sign a chat message"}, {"refused_by", "the player"}}));
  // The refusal is echoed on standard error after the prompt.
  EXPECT_NE(door.err().find("→ Refuse\n"), std::string::npos);
}

TEST_F(DevDoor, RunsTheGameWithTheDoorsPath) {
  testing::ProcessOptions options;
  // The shell prints the socket path it was given, then exits 3 so the test can see the exit
  // status passed through.
  options.args = {"--refuse", "--socket", socket, "--", "/bin/sh", "-c", "echo \"$VEY_LAUNCHER_SOCKET\"; exit 3"};
  options.env = testing::isolated_env(box.root());
  // An empty passphrase line makes the door keep the account locked rather than fail.
  options.input = "\n";  // leaves the account locked
  auto ran = testing::run_process(VEY_DEV_DOOR_BINARY, options);
  // The door's own exit status is the game's exit status.
  EXPECT_EQ(ran.status, 3) << ran.err;
  EXPECT_EQ(ran.out, socket + "\n");
  EXPECT_NE(ran.err.find("the account stays locked"), std::string::npos) << ran.err;

  // Reuses the environment and input from above. Only --allow 7 is wrong, and the door rejects it
  // with status 2 before any game runs.
  options.args = {"--allow", "7", "--", "true"};
  auto bad = testing::run_process(VEY_DEV_DOOR_BINARY, options);
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("vey-dev-door: --allow takes 1, 25 or 100 — the counts the prompt offers — not 7\n"))
      << bad.err;
}

// The example games, one on the C header and one on the Python module, through the door as a
// game author runs them: a signature that recovers to the account, and a refusal that says so.
TEST_F(DevDoor, ExampleGamesGetASignature) {
  // The message both example games ask to sign.
  const std::string text = "vey score\nwren: 1200 points on the tower level";
  const std::vector<std::vector<std::string>> games{
      {WREN_C_BINARY}, {"python3", std::string(VEY_SOURCE_DIR) + "/examples/door-game/wren.py"}};
  for (const auto& game : games) {
    SCOPED_TRACE(game.back());
    testing::ProcessOptions options;
    // A standing Allow 1 answers the game's one prompt without reading input, so the input only
    // needs the passphrase.
    options.args = {"--allow", "1", "--socket", socket, "--"};
    options.args.insert(options.args.end(), game.begin(), game.end());
    options.env = testing::isolated_env(box.root());
    options.input = std::string(kPassphrase) + "\n";
    auto ran = testing::run_process(VEY_DEV_DOOR_BINARY, options);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_TRUE(ran.out.starts_with("hello from vey-launcher (signer: local)\nplaying: " + std::string(kKeyAddress) +
                                    "\nsigned by " + std::string(kKeyAddress) + "\nsignature 0x"))
        << ran.out;
    // Takes the 132 characters after "signature ": "0x" plus 130 hex digits, a 65-byte signature.
    const std::string signature = ran.out.substr(ran.out.rfind("signature ") + 10, 132);
    EXPECT_EQ(vault::recover_signer(text, signature).value_or(""), kKeyAddress);
    EXPECT_NE(ran.err.find("wren wants to sign a score message\nit says: keep your score on the board\n"),
              std::string::npos)
        << ran.err;

    // Turns {"--allow", "1", "--socket", …} into {"--refuse", "--socket", …}, leaving the socket
    // and game unchanged.
    options.args[0] = "--refuse";
    options.args.erase(options.args.begin() + 1);
    auto refused = testing::run_process(VEY_DEV_DOOR_BINARY, options);
    // The door returns the game's exit status, and here that is the example game's own status
    // after being refused.
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(
        refused.out.ends_with("no signature: you refused to let wren sign a score message (the player refused)\n"))
        << refused.out;
  }
}

// Every op through both clients, against the real door and an origin: the two print the same
// lines (the signatures too, as the same key signs the same words), and each line is the door's.
TEST_F(DevDoor, BothClientsSpeakEveryOp) {
  // Serves two manifests: wren publishes a shard list url and bare does not. /api/who answers 404.
  testing::FakeOrigin origin;
  origin.on(
      "GET", "/api/launcher/manifest/wren",
      testing::Reply::json({{"slug", "wren"}, {"builds", Json::array()}, {"servers", {{"url", "/shards/wren.json"}}}}));
  origin.on("GET", "/api/launcher/manifest/bare", testing::Reply::json({{"slug", "bare"}, {"builds", Json::array()}}));
  // Every profile lookup gets a 404, and the clients are expected to print the profile as null.
  origin.on("GET", "/api/who", testing::Reply::empty(404));
  // The current time in whole seconds, passed to both clients as their ISSUED_AT argument for the
  // prove op.
  const std::string issued_at = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const std::vector<std::vector<std::string>> clients{
      {EVERY_OP_C_BINARY, issued_at},
      {"python3", std::string(VEY_SOURCE_DIR) + "/tools/dev-door/tests/every_op.py", issued_at}};
  std::vector<std::string> printed;
  for (const auto& client : clients) {
    // Names the C binary for the first client and the Python script for the second, since each is
    // second from last in its list.
    SCOPED_TRACE(client[client.size() - 2]);
    testing::ProcessOptions options;
    options.args = {"--allow", "1", "--host", origin.base(), "--socket", socket, "--"};
    options.args.insert(options.args.end(), client.begin(), client.end());
    options.env = testing::isolated_env(box.root());
    // Lets the Python client import the SDK from the source tree. The C client ignores it.
    options.env["PYTHONPATH"] = std::string(VEY_SOURCE_DIR) + "/sdk/python";
    options.env["PYTHONDONTWRITEBYTECODE"] = "1";
    options.input = std::string(kPassphrase) + "\n";
    auto ran = testing::run_process(VEY_DEV_DOOR_BINARY, options);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    printed.push_back(ran.out);
  }
  // Identical output from both clients, byte for byte.
  EXPECT_EQ(printed[0], printed[1]);

  const std::string& out = printed[0];
  // Returns the rest of the line that starts with start; for "identity ok address=0xAB" it returns
  // "0xAB". A line is found only after a newline, so the first line is checked with starts_with
  // instead. A missing line returns a text that names it, so the failure shows which line was
  // absent.
  auto value = [&out](const std::string& start) {
    const std::size_t at = out.find("\n" + start);
    if (at == std::string::npos) return std::string("(no line " + start + ")");
    // The line's value runs from just after start to the next newline. Its length is that
    // newline's position minus at, minus 1, minus the length of start.
    return out.substr(at + 1 + start.size(), out.find('\n', at + 1) - at - 1 - start.size());
  };
  const std::string address(kKeyAddress);
  EXPECT_TRUE(out.starts_with("hello ok signer=local\n")) << out;
  EXPECT_EQ(value("identity ok address="), address);
  EXPECT_EQ(vault::recover_signer("vey score\nevery op", value("sign ok signature=")).value_or(""), address);
  // The sign-in text runs over several lines; it ends before the profile's line.
  const std::size_t message_at = out.find("prove message=") + 14;
  // The message ends where the next printed line, the profile's, begins.
  const std::string message = out.substr(message_at, out.find("\nprofile ") - message_at);
  EXPECT_NE(message.find(" wants you to sign in with your Ethereum account:\n" + address + "\n"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Nonce: n0nce1234567"), std::string::npos) << message;
  EXPECT_EQ(vault::recover_signer(message, value("prove ok signature=")).value_or(""), address);
  EXPECT_EQ(value("profile ok address="), address);
  // The 404 from /api/who surfaces as a null profile, not an absent one.
  EXPECT_EQ(value("profile is "), "null");
  EXPECT_EQ(value("title ok url="), origin.base() + "/api/launcher/manifest/wren");
  EXPECT_EQ(value("servers ok url="), origin.base() + "/shards/wren.json");
  // bare's manifest has no servers entry, so servers fails with this reason.
  EXPECT_EQ(value("servers failed: "), "no shard list url is published for bare");
  // The door refuses to open a non-https URL.
  EXPECT_EQ(value("open failed: "), "open is https only, got http://wren.example");
  EXPECT_EQ(value("overlay signer="), "local servers=" + origin.base() + "/shards/wren.json");
  // The raw op "fly" is unknown to the door, and its failure reason names it.
  EXPECT_NE(value("raw failed: ").find("fly"), std::string::npos) << out;
}

}  // namespace
}  // namespace vey::devdoor
