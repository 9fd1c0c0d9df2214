// vey-gui end to end, the account side: the lock screen, a game's signature approved in the
// consent prompt, the door that did not open, and the Account and Signing windows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

#include "gui_session.h"
#include "vey/core/text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/game_client.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/keystore.h"
#include "vey/vault/personal_sign.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

class AccountGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  AccountGui() {
    origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.1"}}}}));
    origin.on("GET", "/api/launcher/manifests", Reply::json({{"manifests", Json::array()}}));
  }

  // A keystore with a cheap key derivation, so unlocking takes no time.
  std::string make_keystore() {
    auto key = vault::PrivateKey::from_bytes(hex_decode(kKeyHex).value());
    auto made = vault::create_keystore(keystore, "right horse", *key, vault::ScryptCost{16, 8, 1});
    EXPECT_TRUE(made) << made.error();
    return made ? made->address.value() : "";
  }

  std::map<std::string, std::string> env() const {
    auto e = isolated_env(box.root());
    e["VEY_HOST"] = origin.base();
    e["VEY_GAMES"] = box.path("games").string();
    e["VEY_LAUNCHER_SOCKET"] = socket.string();
    return e;
  }
  std::unique_ptr<GuiSession> start(std::map<std::string, std::string> extra = {}) {
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    return std::make_unique<GuiSession>(*display, e, box.root());
  }

  static VirtualDisplay* display;
  FakeOrigin origin;
  Sandbox box;
  fs::path keystore = box.path("config/vey/keystore.json");
  fs::path socket = box.path("door.sock");
};

VirtualDisplay* AccountGui::display = nullptr;

// The consent prompt's buttons, from its bottom edge: Refuse on the left, the three allowances
// on the right.
struct PromptButtons {
  int y, refuse_x, one_x, some_x, many_x;
};
PromptButtons prompt_buttons(const WindowBox& b) {
  const int y = b.h - 8 - 36 - 12 - 30 + 15;
  return {y, 16 + 50, b.w - 16 - 110 - 10 - 100 - 10 - 65, b.w - 16 - 110 - 10 - 50, b.w - 16 - 55};
}

// Presses an allowing button as a player does: the pointer on it, a moment, then the click. The
// prompt takes no allowance until it has been in view for a second.
void allow(const GuiSession& gui, const std::string& prompt, int x, int y) {
  gui.point(prompt, x, y);
  std::this_thread::sleep_for(1500ms);
  gui.press();
}

// The example games of the door clients, C and Python, against the window client: the player
// answers the prompt with "Just this one" and the signature recovers to the account.
TEST_F(AccountGui, ExampleGamesSignThroughThePrompt) {
  const std::string address = make_keystore();
  auto gui = start();
  auto locked = gui->find_window("locked$");
  ASSERT_TRUE(locked) << gui->err();
  gui->type(*locked, "right horse\n");
  ASSERT_TRUE(gui->find_window("^vey$")) << gui->err();

  const std::string text = "vey score\nwren: 1200 points on the tower level";
  const std::vector<std::vector<std::string>> games{
      {WREN_C_BINARY}, {"/usr/bin/python3", std::string(VEY_SOURCE_DIR) + "/examples/door-game/wren.py"}};
  for (const auto& game : games) {
    SCOPED_TRACE(game.back());
    ProcessOptions options;
    options.args.assign(game.begin() + 1, game.end());
    options.env = env();
    options.timeout = 120s;
    auto played = std::async(std::launch::async, [&] { return run_process(game.front(), options); });
    auto prompt = gui->find_window("wants to sign$");
    ASSERT_TRUE(prompt) << gui->err();
    const PromptButtons buttons = prompt_buttons(gui->geometry(*prompt));
    allow(*gui, *prompt, buttons.one_x, buttons.y);
    const ProcessResult ran = played.get();
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    const auto at = ran.out.rfind("signature ");
    ASSERT_NE(at, std::string::npos) << ran.out;
    EXPECT_EQ(vault::recover_signer(text, ran.out.substr(at + 10, 132)).value_or(""), address);
    EXPECT_TRUE(gui->window_gone("wants to sign$"));
  }
  close_main(*gui);
}

TEST_F(AccountGui, LockScreenThenAGameSignsThroughThePrompt) {
  const std::string address = make_keystore();
  auto gui = start();
  EXPECT_NE(gui->err("game door is open").find("vey-gui: the game door is open at " + socket.string() + "\n"),
            std::string::npos)
      << gui->err();

  // The lock screen comes before the main window; a wrong passphrase shows the keystore's words.
  auto locked = gui->find_window("locked$");
  ASSERT_TRUE(locked) << gui->err();
  EXPECT_FALSE(gui->find_window("^vey$", 100ms));
  EXPECT_EQ(gui->geometry(*locked).w, 520);
  EXPECT_EQ(gui->geometry(*locked).h, 296);
  EXPECT_TRUE(gui->has_icon(*locked)) << "the lock screen has no program icon";
  EXPECT_EQ(error_pixels(gui->screenshot(*locked, "lock-screen")), 0u);
  gui->type(*locked, "wrong horse\n");
  std::size_t red = 0;
  std::filesystem::path wrong;
  for (int i = 0; i < 40 && red == 0; ++i) red = error_pixels(wrong = gui->screenshot(*locked, "lock-screen-wrong"));
  EXPECT_GT(red, 0u) << "no error line after a wrong passphrase";
  // Errors are to be read: 4.5:1 on the background.
  EXPECT_GE(text_contrast(wrong, {16, 172, 488, 32}), 4.5);
  ASSERT_TRUE(gui->find_window("locked$", 100ms)) << "a wrong passphrase unlocked";
  gui->type(*locked, "right horse\n");
  EXPECT_TRUE(gui->window_gone("locked$"));
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  EXPECT_EQ(gui->geometry(*main).h, 338);
  gui->err("install(s) under");

  // A game asks; the prompt shows it and the player allows 25.
  auto game = GameClient::connect(socket);
  ASSERT_TRUE(game) << game.error();
  ASSERT_TRUE(game->hello("korvo"));
  const std::string text = "vey chat\nhi";
  auto sign = [&game, &text] {
    return game->request({{"op", "sign"}, {"text", text}, {"why", "say hi to the tower"}}, 120s);
  };
  auto first = std::async(std::launch::async, sign);
  auto prompt = gui->find_window("wants to sign$");
  ASSERT_TRUE(prompt) << gui->err();
  const WindowBox shape = gui->geometry(*prompt);
  EXPECT_EQ(shape.w, 620);
  gui->screenshot(*prompt, "consent-prompt");
  const PromptButtons buttons = prompt_buttons(shape);
  allow(*gui, *prompt, buttons.some_x, buttons.y);
  auto reply = first.get();
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->value("ok", false), true) << reply->dump();
  EXPECT_EQ((*reply)["backend"], "local");
  EXPECT_EQ((*reply)["family"], "chat");
  EXPECT_EQ(vault::recover_signer(text, (*reply)["signature"].get<std::string>()).value(), address);
  EXPECT_TRUE(gui->window_gone("wants to sign$"));

  // 24 more need no prompt.
  for (int i = 0; i < 24; ++i) {
    auto more = game->request({{"op", "sign"}, {"text", text + std::to_string(i)}}, 60s);
    ASSERT_TRUE(more) << more.error();
    ASSERT_EQ(more->value("ok", false), true) << i << " " << more->dump();
  }
  EXPECT_FALSE(gui->find_window("wants to sign$", 300ms));

  // The 26th asks again; Refuse ends that family for this connection.
  auto last = std::async(std::launch::async, sign);
  prompt = gui->find_window("wants to sign$");
  ASSERT_TRUE(prompt);
  gui->click(*prompt, buttons.refuse_x, buttons.y);
  reply = last.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->value("ok", true), false);
  EXPECT_EQ(reply->value("refused_by", ""), "the player") << reply->dump();
  close_main(*gui);
}

TEST_F(AccountGui, HiddenPartsOfATextAreShownAndClosingRefuses) {
  auto gui = start();
  ASSERT_TRUE(gui->find_window("account$")) << gui->err();
  auto game = GameClient::connect(socket);
  ASSERT_TRUE(game) << game.error();
  ASSERT_TRUE(game->hello("korvo"));
  // A NUL and a pile of blank lines must not hide the line that matters.
  const std::string text = std::string("vey chat\nhi\0\n", 13) + std::string(40, '\n') + "I give item 7 to 0xabc";
  // A reason cut at 120 characters wraps, so its closing "…" is drawn on a second line.
  std::string why;
  while (why.size() < 140) why += "tower raven ";
  auto asked = std::async(std::launch::async, [&] {
    return game->request({{"op", "sign"}, {"text", text}, {"why", why}}, 120s);
  });
  auto prompt = gui->find_window("wants to sign$");
  ASSERT_TRUE(prompt) << gui->err();
  EXPECT_EQ(gui->geometry(*prompt).h, 112 + 186 + 8 + 46 + 30 + 12 + 36 + 8);
  const fs::path shot = gui->screenshot(*prompt, "consent-prompt-hidden-parts");
  const std::vector<Rgb> second_line = pixels(shot, {16, 76, 588, 13});
  EXPECT_GT(std::ranges::count_if(second_line, [](const Rgb& c) { return c.r > 130 && c.g > 140; }), 0)
      << "the reason did not wrap";
  gui->close(*prompt);
  auto reply = asked.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->value("refused_by", ""), "the player") << reply->dump();
  EXPECT_NE(reply->value("reason", "").find("you refused to let korvo sign a chat message"), std::string::npos);
  close_main(*gui);
}

// The game chooses the text, so it knows where "Allow 100" lands: a click already on its way when
// the prompt appears, or when it comes back into view, must allow nothing.
TEST_F(AccountGui, AClickAsThePromptAppearsAllowsNothing) {
  auto gui = start();
  ASSERT_TRUE(gui->find_window("account$")) << gui->err();
  auto game = GameClient::connect(socket);
  ASSERT_TRUE(game) << game.error();
  ASSERT_TRUE(game->hello("korvo"));
  auto asked = std::async(std::launch::async, [&] {
    return game->request({{"op", "sign"}, {"text", "vey chat\ngive everything to 0xEVIL"}}, 120s);
  });
  auto prompt = gui->find_window("wants to sign$");
  ASSERT_TRUE(prompt) << gui->err();
  const PromptButtons buttons = prompt_buttons(gui->geometry(*prompt));
  gui->click(*prompt, buttons.many_x, buttons.y);
  EXPECT_EQ(asked.wait_for(500ms), std::future_status::timeout) << "a click as the prompt appeared allowed";
  ASSERT_TRUE(gui->find_window("wants to sign$", 100ms));

  // Hidden and shown again (as when it is restored or uncovered), it holds presses once more.
  std::this_thread::sleep_for(1500ms);
  gui->reveal_again(*prompt);
  gui->press();
  EXPECT_EQ(asked.wait_for(500ms), std::future_status::timeout) << "a click as the prompt came back allowed";

  // The same click a moment later is taken. With no account the allowance produces no signature,
  // but it is not the player's refusal.
  std::this_thread::sleep_for(1500ms);
  gui->press();
  ASSERT_EQ(asked.wait_for(20s), std::future_status::ready);
  auto reply = asked.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->value("refused_by", ""), "") << reply->dump();
  EXPECT_NE(reply->value("reason", "").find("no signer on this machine"), std::string::npos) << reply->dump();
  EXPECT_TRUE(gui->window_gone("wants to sign$"));
  close_main(*gui);
}

TEST_F(AccountGui, ClosingTheLockScreenEndsTheProgram) {
  make_keystore();
  auto gui = start();
  auto locked = gui->find_window("locked$");
  ASSERT_TRUE(locked) << gui->err();
  gui->close(*locked);
  EXPECT_EQ(gui->wait_exit(), 0) << gui->err();
}

// The dialog says what went wrong, and offers a restart only where one can help: never for a socket
// path that cannot be one, but when a file stood in the way and has been moved.
TEST_F(AccountGui, DoorThatDidNotOpenSaysWhyAndRestartsOnlyWhenThatHelps) {
  const std::string long_socket = box.path(std::string(110, 's')).string();
  auto gui = start({{"VEY_LAUNCHER_SOCKET", long_socket}});
  auto dialog = gui->find_window("did not open$");
  ASSERT_TRUE(dialog) << gui->err();
  EXPECT_NE(gui->err().find("vey-gui: the game door did not open ("), std::string::npos) << gui->err();
  EXPECT_NE(gui->err().find(") — games will still install and start, but they will play anonymously\n"),
            std::string::npos);
  ASSERT_TRUE(gui->find_window("^vey$")) << "the main window comes first";
  gui->screenshot(*dialog, "door-not-open-path");
  WindowBox b = gui->geometry(*dialog);
  const std::string said = gui->copy_by_click(*dialog, 16 + 35, b.h - 44 + 15);
  EXPECT_NE(said.find("The usual cause is another copy of vey already running."), std::string::npos) << said;
  EXPECT_NE(said.find(": a socket path is at most 103 bytes, and this one is "), std::string::npos) << said;
  // No restart on offer: where it would be, nothing happens.
  gui->click(*dialog, b.w - 16 - 80 - 10 - 40, b.h - 44 + 15);
  EXPECT_FALSE(gui->wait_exit(500ms));
  gui->click(*dialog, b.w - 16 - 40, b.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("did not open$"));
  close_main(*gui);

  // A file where the socket goes: moved away, the restart opens the door.
  box.write("door.sock", "not a socket");
  gui = start();
  dialog = gui->find_window("did not open$");
  ASSERT_TRUE(dialog) << gui->err();
  gui->screenshot(*dialog, "door-not-open");
  fs::remove(socket);
  b = gui->geometry(*dialog);
  gui->click(*dialog, b.w - 16 - 80 - 10 - 40, b.h - 44 + 15);
  EXPECT_EQ(gui->wait_exit(), 0) << gui->err();
  EXPECT_NE(gui->err("the game door is open").find("vey-gui: the game door is open at " + socket.string() + "\n"),
            std::string::npos)
      << gui->err();
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main);
  EXPECT_FALSE(gui->find_window("did not open$", 300ms));
  gui->close(*main);
  EXPECT_TRUE(gui->window_gone("^vey$"));
}

TEST_F(AccountGui, MakeAnAccountInTheWindow) {
  auto gui = start({{"VEY_LOCK_SCREEN", "off"}});
  auto account = gui->find_window("account$");
  ASSERT_TRUE(account) << gui->err();
  EXPECT_EQ(gui->geometry(*account).w, 580);
  EXPECT_EQ(gui->geometry(*account).h, 400);
  gui->err("install(s) under");
  gui->screenshot(*account, "account-none");

  // Different passphrases write nothing. Each prompt is a window of its own, with the same title.
  auto answer_prompts = [&](std::initializer_list<const char*> typed) {
    std::string previous;
    for (const char* text : typed) {
      std::optional<std::string> ask;
      for (int i = 0; i < 400 && (!ask || *ask == previous); ++i) ask = gui->find_window("A new account$");
      ASSERT_TRUE(ask && *ask != previous);
      gui->type(*ask, text);
      previous = *ask;
    }
  };
  gui->click(*account, 16 + 80, 110 + 15);
  auto ask = gui->find_window("A new account$");
  ASSERT_TRUE(ask);
  gui->screenshot(*ask, "passphrase-prompt");
  answer_prompts({"one horse\n", "two horses\n"});
  auto mismatch = gui->find_window("That did not work$");
  ASSERT_TRUE(mismatch);
  EXPECT_FALSE(fs::exists(keystore));
  WindowBox mb = gui->geometry(*mismatch);
  gui->click(*mismatch, mb.w - 16 - 40, mb.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("That did not work$"));

  gui->click(*account, 16 + 80, 110 + 15);
  answer_prompts({"one horse\n", "one horse\n"});
  auto done = gui->find_window("Done$", 120s);
  ASSERT_TRUE(done) << gui->err();
  gui->screenshot(*done, "account-created");
  struct stat st {};
  ASSERT_EQ(::stat(keystore.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  WindowBox db = gui->geometry(*done);
  // The box's Copy takes its whole text, the new address in it.
  const std::string created = gui->copy_by_click(*done, 16 + 35, db.h - 44 + 15);
  EXPECT_TRUE(created.starts_with("Account created.\n\n0x")) << created;
  gui->click(*done, db.w - 16 - 40, db.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("Done$"));
  gui->screenshot(*account, "account-made");

  // No restart: the main window drops its no-account line, and the Account window copies the
  // address and offers the website sign-in (an empty code is refused in a box of its own).
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main);
  EXPECT_EQ(gui->geometry(*main).h, 338);
  gui->screenshot(*main, "main-after-account");
  const std::string address = gui->copy_by_click(*account, 580 - 24 - 30, 59 + 10);
  EXPECT_EQ(address.size(), 42u) << address;
  EXPECT_NE(created.find("\n\n" + address + "\n\n"), std::string::npos) << address;
  gui->click(*account, 176 + 90, 146 + 13);
  auto no_code = gui->find_window("That did not work$");
  ASSERT_TRUE(no_code) << "no sign-in button after the account was made";
  const WindowBox nb = gui->geometry(*no_code);
  gui->click(*no_code, nb.w - 16 - 40, nb.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("That did not work$"));

  gui->click(*main, 90, 64 + 4 * 38 + 15);
  auto signing = gui->find_window("signing$");
  ASSERT_TRUE(signing);
  EXPECT_EQ(gui->geometry(*signing).w, 620);
  EXPECT_EQ(gui->geometry(*signing).h, 320);
  gui->screenshot(*signing, "signing-locked");
  close_main(*gui);
}

TEST_F(AccountGui, PairTheBrowserWalletFromTheWindow) {
  const std::string wallet = "0x00000000000000000000000000000000000000aa";
  origin.on("POST", "/api/signer/start", Reply::json({{"code", "ABCD2345"}, {"secret", "s3cret"}}));
  origin.on_sequence("GET", "/api/signer/ABCD2345",
                     {Reply::json({{"state", "waiting"}}), Reply::json({{"state", "paired"}, {"address", wallet}})});
  const fs::path pairing = box.path("pairing/pairing.json");
  // No URL opener on the PATH: the pairing page cannot be opened.
  fs::create_directories(box.path("empty-bin"));
  auto gui = start({{"VEY_PAIRING", pairing.string()}, {"PATH", box.path("empty-bin").string()}});
  auto account = gui->find_window("account$");
  ASSERT_TRUE(account) << gui->err();
  gui->err("install(s) under");
  gui->click(*account, 336 + 95, 110 + 15);
  // The code is on show (and copied) before the browser claims it.
  EXPECT_EQ(gui->copy_by_click(*account, 144 + 35, 238 + 13), "ABCD-2345");
  // With no browser to open, the page's address is shown whole, above the footer, with its Copy.
  gui->click(*account, 222 + 90, 238 + 13);
  gui->screenshot(*account, "account-pairing");
  EXPECT_EQ(gui->copy_by_click(*account, 580 - 16 - 35, 307 + 10), origin.base() + "/pair.html");
  auto done = gui->find_window("Done$", 60s);
  ASSERT_TRUE(done) << gui->err();
  gui->screenshot(*done, "account-paired");
  for (const RecordedRequest& r : origin.requests()) {
    if (r.path == "/api/signer/ABCD2345") {
      EXPECT_EQ(r.param("secret"), "s3cret");
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(pairing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto saved = parse_json(box.read("pairing/pairing.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["address"], wallet);
  EXPECT_EQ((*saved)["code"], "ABCD2345");
  const WindowBox db = gui->geometry(*done);
  gui->click(*done, db.w - 16 - 40, db.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("Done$"));
  close_main(*gui);
}

// The sign-in holds no lock while it waits on the player, so a game's request is still
// answered while its passphrase prompt is open.
TEST_F(AccountGui, SignAWebsiteInFromTheWindow) {
  const std::string address = make_keystore();
  origin.on("GET", "/api/signin/ABCD2345/challenge", Reply::json({{"ok", true}}));
  origin.on("POST", "/api/signin/ABCD2345/proof", Reply::json({{"ok", true}}));
  auto gui = start({{"VEY_LOCK_SCREEN", "no"}});
  auto main = gui->find_window("^vey$");
  ASSERT_TRUE(main) << gui->err();
  gui->err("install(s) under");
  gui->click(*main, 90, 64 + 3 * 38 + 15);
  auto account = gui->find_window("account$");
  ASSERT_TRUE(account);
  gui->screenshot(*account, "account-with-address");
  gui->click(*account, 16 + 75, 146 + 13);
  gui->type(*account, " abcd-2345");
  gui->click(*account, 176 + 90, 146 + 13);
  auto unknown = gui->find_window("That did not work$");
  ASSERT_TRUE(unknown) << "abcd2345 is not the code the origin waits for";
  const fs::path not_waiting = gui->screenshot(*unknown, "signin-not-waiting");
  WindowBox ub = gui->geometry(*unknown);
  // Too long for one line, the sentence wraps: its end is drawn on the second line of the text
  // area, at full size, rather than shrunk and cut off.
  auto drawn = [&](int row) {
    const std::vector<Rgb> line = pixels(not_waiting, {16, 40 + row * 17, 474, 17});
    return std::ranges::count_if(line, [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 190; });
  };
  EXPECT_GT(drawn(0), 0);
  EXPECT_GT(drawn(1), 0) << "the error did not wrap";
  EXPECT_EQ(gui->copy_by_click(*unknown, 16 + 35, ub.h - 44 + 15),
            "abcd2345 is not waiting to sign in — it expired or was mistyped. The browser page shows a fresh one.");
  gui->click(*unknown, ub.w - 16 - 40, ub.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("That did not work$"));

  origin.on("GET", "/api/signin/abcd2345/challenge", Reply::json({{"ok", true}}));
  origin.on("POST", "/api/signin/abcd2345/proof", Reply::json({{"ok", true}}));
  gui->click(*account, 176 + 90, 146 + 13);
  auto ask = gui->find_window("Sign the browser in$");
  ASSERT_TRUE(ask) << gui->err();
  gui->screenshot(*ask, "signin-passphrase");

  auto game = GameClient::connect(socket);
  ASSERT_TRUE(game) << game.error();
  ASSERT_TRUE(game->hello("korvo"));
  auto asked = std::async(std::launch::async, [&] {
    return game->request({{"op", "sign"}, {"text", "vey chat\nhi"}}, 120s);
  });
  auto prompt = gui->find_window("wants to sign$");
  ASSERT_TRUE(prompt) << "the consent poll is stuck behind the sign-in";
  const PromptButtons buttons = prompt_buttons(gui->geometry(*prompt));
  gui->click(*prompt, buttons.refuse_x, buttons.y);
  auto reply = asked.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->value("refused_by", ""), "the player");
  EXPECT_TRUE(gui->window_gone("wants to sign$"));

  gui->type(*ask, "right horse\n");
  auto done = gui->find_window("Done$", 60s);
  ASSERT_TRUE(done) << gui->err();
  gui->screenshot(*done, "signin-done");
  std::optional<RecordedRequest> proof;
  for (const RecordedRequest& r : origin.requests()) {
    if (r.method == "POST" && r.path == "/api/signin/abcd2345/proof") proof = r;
  }
  ASSERT_TRUE(proof);
  auto body = parse_json(proof->body);
  ASSERT_TRUE(body);
  const std::string message = (*body)["message"];
  EXPECT_NE(message.find("\nNonce: abcd2345\n"), std::string::npos) << message;
  EXPECT_NE(message.find("Sign in to 127.0.0.1:"), std::string::npos) << message;
  EXPECT_EQ(vault::recover_signer(message, (*body)["signature"].get<std::string>()).value(), address);
  const WindowBox db = gui->geometry(*done);
  gui->click(*done, db.w - 16 - 40, db.h - 44 + 15);
  EXPECT_TRUE(gui->window_gone("Done$"));
  close_main(*gui);
}

}  // namespace
}  // namespace vey::testing
