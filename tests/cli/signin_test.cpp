// vey signin end to end: the code, the challenge, the proof, and the watch for the page's asks.
#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/core/text.h"
#include "vey/testing/fake_origin.h"

namespace vey::testing {
namespace {

// The fake origin is per test. Its base URL goes to the sandbox's vey runner, and its recorded
// requests feed the helpers below.
class Signin : public ::testing::Test, protected SigningSandbox {
 protected:
  FakeOrigin origin;

  std::string domain() const { return origin.base().substr(std::string("http://").size()); }
  // It returns the `message` field of the first recorded proof POST, or an empty string if none
  // was sent.
  std::string proof_message() const {
    for (const auto& r : origin.requests()) {
      if (r.path == "/api/signin/ABCD2345/proof") return parse_json(r.body).value()["message"];
    }
    return {};
  }
  // It collects every answer POST body in the order they were sent.
  std::vector<Json> answers() const {
    std::vector<Json> out;
    for (const auto& r : origin.requests()) {
      if (r.path == "/api/signin/ABCD2345/answer") out.push_back(parse_json(r.body).value());
    }
    return out;
  }
};

TEST_F(Signin, SignsInThenAnswersThePageUntilItGoes) {
  write_keystore();
  origin.on("GET", "/api/signin/ABCD2345/challenge", Reply::json({{"nonce", "ignored"}}));
  origin.on("POST", "/api/signin/ABCD2345/proof", Reply::json({{"ok", true}, {"approver", "ap-1"}}));
  const Json asks{{"asks",
                   {{{"id", "1"}, {"text", "pay \x1b]0;hidden words\x07nobody\nline two"}, {"why", "a reason"}},
                    {{"id", "2"}, {"text", "second"}}}}};
  // The first poll returns two asks. The second gets 404, which ends the watch as "the pairing
  // expired".
  origin.on_sequence("GET", "/api/signin/ABCD2345/asks", {Reply::json(asks), Reply::json({{"error", "over"}}, 404)});
  origin.on("POST", "/api/signin/ABCD2345/answer", Reply::json({{"ok", true}}));

  // A yes (with a trailing space), then end of input: a no.
  auto r = vey(origin.base() + "/", {"signin", "abcd-2345"}, std::string(kPassphrase) + "\nYes \n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Standard output is a pipe here: each ask is shown on standard error too, before its question,
  // so the player never answers for a text they did not see.
  const std::string first_ask =
      "\nthe page asks for a signature over exactly this:\n──\npay [U+001B]]0;hidden words[U+0007]nobody\nline "
      "two\n──\n(the page says: a reason)\n";
  const std::string second_ask = "\nthe page asks for a signature over exactly this:\n──\nsecond\n──\n";
  // The passphrase prompt comes first, then each ask and its question, with the escape and BEL
  // bytes spelled out as [U+001B] and [U+0007].
  EXPECT_EQ(r.err, "passphrase: " + first_ask + "sign it? [y/N] " + second_ask + "sign it? [y/N] ");

  const std::string message = proof_message();
  auto lines = split(message, '\n');
  ASSERT_EQ(lines.size(), 10u) << message;
  EXPECT_EQ(lines[0], domain() + " wants you to sign in with your Ethereum account:");
  EXPECT_EQ(lines[1], kKeyAddress);
  EXPECT_EQ(lines[3],
            "Sign in to " + domain() + " in a web browser. This signature authorises nothing and moves no funds.");
  EXPECT_EQ(lines[8], "Nonce: ABCD2345");

  // The whole message is shown on standard output before the passphrase is asked, and each ask
  // appears here as well as on standard error.
  EXPECT_EQ(r.out, "about to sign exactly this, and nothing else:\n──\n" + message + "\n──\n" +
                       "signed in — the browser showing ABCD2345 now reads as " + std::string(kKeyAddress) + "\n" +
                       "\n"
                       "watching for signature requests from that page. Each one is shown in full\n"
                       "and nothing is signed without a yes. Ctrl-C stops watching; the sign-in\n"
                       "itself stays good.\n"
                       "\n"
                       "the page asks for a signature over exactly this:\n"
                       "──\n"
                       "pay [U+001B]]0;hidden words[U+0007]nobody\nline two\n"
                       "──\n"
                       "(the page says: a reason)\n"
                       "signed and delivered\n"
                       "\n"
                       "the page asks for a signature over exactly this:\n"
                       "──\n"
                       "second\n"
                       "──\n"
                       "refused, and the page was told\n"
                       "the pairing expired — done. `vey signin` a fresh code to reattach.\n");

  auto sent = answers();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["approver"], "ap-1");
  // 132 characters is "0x" plus 65 bytes in hex.
  EXPECT_EQ(sent[0]["signature"].get<std::string>().size(), 132u);
  // The second ask got no input line, and the refusal names the player's no.
  EXPECT_EQ(sent[1], (Json{{"approver", "ap-1"}, {"id", "2"}, {"refusal", "the player said no"}}));
  // The third request is the first asks poll, after challenge and proof, and it carries the
  // approver from the proof reply as a parameter.
  EXPECT_EQ(origin.requests()[2].param("approver"), "ap-1");
}

// With `--no-watch --json`, the proof reply is printed as pretty JSON after the sign-in line, and
// no watch begins.
TEST_F(Signin, NoWatchAndJson) {
  write_keystore();
  origin.on("GET", "/api/signin/ABCD2345/challenge", Reply::json(Json::object()));
  origin.on("POST", "/api/signin/ABCD2345/proof", Reply::json({{"ok", true}, {"approver", "ap-1"}}));
  auto r = vey(origin.base(), {"signin", "ABCD-2345", "--no-watch", "--json"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("now reads as " + std::string(kKeyAddress) + "\n" +
                              pretty_json({{"approver", "ap-1"}, {"ok", true}}) + "\n"))
      << r.out;

  // No approver: nothing to watch for.
  origin.on("POST", "/api/signin/ABCD2345/proof", Reply::json({{"ok", true}}));
  // Without an approver in the proof reply, the asks route is never polled.
  auto quiet = vey(origin.base(), {"signin", "ABCD2345"}, std::string(kPassphrase) + "\n");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(origin.count("GET", "/api/signin/ABCD2345/asks"), 0u);
}

TEST_F(Signin, RefusalsBeforeTheProof) {
  // No keystore has been written yet, so the run stops before contacting the page.
  auto none = vey(origin.base(), {"signin", "ABCD2345"});
  EXPECT_EQ(none.err,
            "vey: no account at " + keystore().string() +
                " — `vey account new` makes one (or `import`). The account IS what the website signs in as.\n");
  EXPECT_EQ(vey(origin.base(), {"signin"}).err, "vey: needs the code the website shows\n");
  // "abc-2345" leaves seven characters once the dash is dropped, one short of the eight a nonce
  // needs.
  EXPECT_EQ(vey(origin.base(), {"signin", "abc-2345"}).err,
            "vey: that is not a sign-in code — prove: nonce is 7 characters — EIP-4361 wants at least 8, so a "
            "captured proof is not cheap to guess. The browser page shows one like ABCD-2345.\n");

  write_keystore();
  struct Case {
    Reply challenge;
    Reply proof;
    std::string err;
  };
  // Challenge statuses 404, 409 and 502 each get their own text. A proof reply with ok false
  // passes on its `error` field, and a proof that answers 500 "could not deliver".
  const std::vector<Case> cases = {
      {Reply::empty(404), Reply::empty(500),
       "vey: ABCD2345 is not waiting to sign in — the code expired or was mistyped. The browser page shows a fresh "
       "one.\n"},
      {Reply::empty(409), Reply::empty(500), "vey: that code was already used — a sign-in code works once\n"},
      {Reply::empty(502), Reply::empty(500), "vey: the origin refused the code — the origin answered 502\n"},
      {Reply::json({}), Reply::json({{"ok", false}, {"error", "stale"}}),
       "vey: the origin refused the proof — stale\n"},
      {Reply::json({}), Reply::text("down", 500), "vey: could not deliver the proof — the origin answered 500\n"},
  };
  for (const Case& c : cases) {
    origin.on("GET", "/api/signin/ABCD2345/challenge", c.challenge);
    origin.on("POST", "/api/signin/ABCD2345/proof", c.proof);
    auto r = vey(origin.base(), {"signin", "ABCD2345"}, std::string(kPassphrase) + "\n");
    EXPECT_EQ(r.status, 1);
    // Only the ending is compared, because standard error begins with the passphrase prompt.
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
  }
  // The message is shown before the passphrase is asked; a wrong one ends it there.
  auto wrong = vey(origin.base(), {"signin", "ABCD2345"}, "nope\n");
  // The message is printed before the wrong passphrase ends the run.
  EXPECT_TRUE(wrong.out.starts_with("about to sign exactly this, and nothing else:\n──\n")) << wrong.out;
  EXPECT_EQ(wrong.err, "passphrase: vey: wrong passphrase (the file's MAC does not match)\n");

  // Nothing listens on loopback port 9, so the origin itself cannot be reached.
  auto unreached = vey("http://127.0.0.1:9", {"signin", "ABCD2345"});
  EXPECT_TRUE(unreached.err.starts_with("vey: could not reach http://127.0.0.1:9 — ")) << unreached.err;
}

}  // namespace
}  // namespace vey::testing
