/*
 * Tests the website sign-in flow: normalising a typed code, deriving the domain and statement,
 * requesting a challenge, delivering a proof, and the watch loop that answers asks. HTTP goes to a
 * FakeOrigin whose routes are set per case. A CountingClock records every sleep, so poll pacing is
 * checked without real waiting. The SigninWatch fixture builds an unlocked LocalAccount from a
 * light-cost keystore. Its hooks record each shown ask and status line, and answers() collects the
 * bodies the loop posted.
 */
#include "vey/vault/website_signin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_keys.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/keystore.h"
#include "vey/vault/personal_sign.h"

namespace vey::vault {
namespace {

using vey::testing::FakeOrigin;
using vey::testing::Reply;
using vey::testing::Sandbox;
using namespace std::chrono_literals;

// Like StillClock, but it also logs every requested sleep in order.
class CountingClock final : public net::PollClock {
 public:
  std::int64_t unix_seconds() const override { return 1'700'000'000; }
  Instant monotonic() const override { return Instant{} + elapsed; }
  void sleep(std::chrono::milliseconds d) override {
    elapsed += d;
    sleeps.push_back(d);
  }
  std::chrono::milliseconds elapsed{0};
  std::vector<std::chrono::milliseconds> sleeps;
};

// Starts a FakeOrigin only to learn its port, lets it close at the end of the block, then returns
// a URL on that port so connections to it fail.
std::string unreachable_base() {
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

TEST(SigninCode, NormalisedOrRefusedWithTheNonceRule) {
  struct Case {
    const char* typed;
    const char* code;   // empty: refused
    const char* error;  // the nonce rule's words inside the refusal
  };
  // Dashes are dropped and ASCII letters uppercased before the nonce rule runs. "abc-2345"
  // therefore becomes 7 characters, "----" becomes empty, and '_' survives to be refused.
  const Case cases[] = {
      {"abcd-2345", "ABCD2345", ""},
      {"-Ab-cD--23-45-", "ABCD2345", ""},
      {"ABCD2345EFGH", "ABCD2345EFGH", ""},
      {"abc-2345", "",
       "prove: nonce is 7 characters — EIP-4361 wants at least 8, so a captured proof is not cheap to guess"},
      {"----", "", "prove: nonce is empty"},
      {"abcd_2345", "",
       "prove: nonce contains '_' — EIP-4361 nonces are alphanumeric only. Hex and stripped uuids fit; dashes and "
       "colons do not."},
  };
  for (const Case& c : cases) {
    auto code = signin_code(c.typed);
    // An empty code in the table marks a refusal, so only its first character is tested.
    if (*c.code != '\0') {
      ASSERT_TRUE(code) << c.typed << ": " << code.error();
      EXPECT_EQ(*code, c.code);
    } else {
      ASSERT_FALSE(code) << c.typed;
      std::string rule = c.error;
      if (!rule.ends_with('.')) rule += '.';  // a rule that ends a sentence keeps its one full stop
      EXPECT_EQ(code.error(), "that is not a sign-in code — " + rule + " The browser page shows one like ABCD-2345.");
    }
  }
  // Colons are not removed by normalisation, so the nonce character rule reports ':'.
  EXPECT_EQ(signin_code("ab:cd2345").error(),
            "that is not a sign-in code — prove: nonce contains ':' — EIP-4361 nonces are alphanumeric only. Hex "
            "and stripped uuids fit; dashes and colons do not. The browser page shows one like ABCD-2345.");
  // normalise_signin_code alone applies no nonce rule, so a short, non-ASCII result still comes
  // back.
  EXPECT_EQ(normalise_signin_code("ébc-d"), "éBCD");  // only ASCII letters change
}

TEST(SigninDomain, HostWithoutSchemeOrSlash) {
  // Strips the scheme and every trailing slash, but keeps a port.
  EXPECT_EQ(signin_domain("https://vey.example/"), "vey.example");
  EXPECT_EQ(signin_domain("http://127.0.0.1:8080"), "127.0.0.1:8080");
  EXPECT_EQ(signin_domain("vey.example//"), "vey.example");
  EXPECT_EQ(signin_statement("vey.example"),
            "Sign in to vey.example in a web browser. This signature authorises nothing and moves no funds.");
}

TEST(SigninChallenge, EachAnswerHasItsOwnText) {
  FakeOrigin origin;
  net::OriginClient client(Environment::fixed({}));
  const std::string path = "/api/signin/ABCD2345/challenge";
  struct Case {
    Reply reply;
    std::string error;  // empty: accepted
  };
  // Any JSON body with a success status is accepted, even an array. 404 means expired or mistyped,
  // and 409 means already used. Any other status is reported by number.
  const std::vector<Case> cases = {
      {Reply::json({{"anything", 1}}), ""},
      {Reply::json(Json::array()), ""},
      {Reply::json({{"error", "x"}}, 404),
       "ABCD2345 is not waiting to sign in — the code expired or was mistyped. The browser page shows a fresh one."},
      {Reply::empty(409), "that code was already used — a sign-in code works once"},
      {Reply::json({{"error", "x"}}, 500), "the origin refused the code — the origin answered 500"},
  };
  for (const Case& c : cases) {
    origin.on("GET", path, c.reply);
    auto answer = request_challenge(client, origin.base(), "ABCD2345");
    EXPECT_EQ(answer ? std::string() : answer.error(), c.error);
  }
  // An HTML body under a success status is refused as not JSON.
  origin.on("GET", path, Reply::html("<p>hi</p>"));
  EXPECT_TRUE(request_challenge(client, origin.base(), "ABCD2345")
                  .error()
                  .starts_with("the origin refused the code — the reply is not JSON"));
  const std::string gone = unreachable_base();
  // A connection failure names the base URL that could not be reached.
  EXPECT_TRUE(request_challenge(client, gone, "ABCD2345").error().starts_with("could not reach " + gone + " — "));
}

TEST(SigninProof, DeliveredOrRefused) {
  FakeOrigin origin;
  net::OriginClient client(Environment::fixed({}));
  const std::string path = "/api/signin/ABCD2345/proof";
  struct Case {
    Reply reply;
    std::string error;
  };
  // A JSON "error" is reported as a refusal, whether it comes with status 400 or with "ok" false.
  // "ok" as the string "true" is not accepted and gives no reason. A plain-text 500 or an HTML
  // body is a delivery failure instead.
  const std::vector<Case> cases = {
      {Reply::json({{"error", "stale signature"}}, 400), "the origin refused the proof — stale signature"},
      {Reply::json({{"ok", false}, {"error", "wrong domain"}}), "the origin refused the proof — wrong domain"},
      {Reply::json({{"ok", "true"}}), "the origin refused the proof — no reason given"},
      {Reply::text("down", 500), "could not deliver the proof — the origin answered 500"},
      {Reply::html("<p>"), "could not deliver the proof — the reply is not JSON"},
  };
  for (const Case& c : cases) {
    origin.on("POST", path, c.reply);
    auto reply = deliver_proof(client, origin.base(), "ABCD2345", "msg", "0xsig");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
  // Success needs "ok" to be boolean true. The whole reply comes back, so callers can read
  // "approver".
  origin.on("POST", path, Reply::json({{"ok", true}, {"approver", "ap-1"}}));
  auto reply = deliver_proof(client, origin.base(), "ABCD2345", "msg", "0xsig");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(string_member(*reply, "approver"), "ap-1");
  // The posted body holds exactly the message and the signature.
  EXPECT_EQ(parse_json(origin.requests().back().body).value(), (Json{{"message", "msg"}, {"signature", "0xsig"}}));
  EXPECT_TRUE(deliver_proof(client, unreachable_base(), "ABCD2345", "m", "s")
                  .error()
                  .starts_with("could not deliver the proof — "));
}

class SigninWatch : public ::testing::Test {
 protected:
  Sandbox box;
  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({})};
  CountingClock clock;
  std::vector<std::string> shown;
  std::vector<std::string> lines;

  // The returned account already holds the key, since the watch test expects signed answers from
  // it.
  LocalAccount unlocked_account() {
    auto account =
        create_keystore(box.path("keystore.json"), "pw", testing::key_from_hex(testing::kWeb3Key), ScryptCost{2, 8, 1});
    EXPECT_TRUE(account);
    return std::move(*account);
  }
  // The first hook records each ask as "id|text|why" and then lets the given rule decide; the
  // second collects status lines.
  WatchHooks hooks(std::function<bool(const SigninAsk&)> decide) {
    return WatchHooks{[this, decide](const SigninAsk& ask) {
                        shown.push_back(ask.id + "|" + ask.text + "|" + ask.why);
                        return decide(ask);
                      },
                      [this](std::string_view line) { lines.emplace_back(line); }};
  }
  // Keeps only the POSTs to the answer route, in the order they were sent.
  std::vector<Json> answers() const {
    std::vector<Json> out;
    for (const auto& r : origin.requests()) {
      if (r.method == "POST" && r.path == "/api/signin/ABCD2345/answer") out.push_back(parse_json(r.body).value());
    }
    return out;
  }
};

TEST_F(SigninWatch, AnswersEveryWellFormedAskUntilTheSignInIsGone) {
  // Only asks with a non-empty id and text are shown: the empty id, the empty text and the bare
  // string are all skipped. A non-string "why" is shown as empty.
  const Json asks{{"asks",
                   {{{"id", "1"}, {"text", "pay nobody"}, {"why", "a test"}},
                    {{"id", ""}, {"text", "no id"}},
                    {{"id", "2"}, {"text", ""}},
                    "junk",
                    {{"id", "3"}, {"text", "refuse me"}, {"why", 5}}}}};
  // Five polls: a 500, HTML, the asks, a malformed list, then 404. The first, second and fourth
  // are survived; the 404 ends the loop.
  origin.on_sequence("GET", "/api/signin/ABCD2345/asks",
                     {Reply::text("down", 500), Reply::html("<p>"), Reply::json(asks),
                      Reply::json({{"asks", "not a list"}}), Reply::json({{"error", "over"}}, 404)});
  origin.on("POST", "/api/signin/ABCD2345/answer", Reply::json({{"ok", true}}));
  LocalAccount account = unlocked_account();

  // The approver holds a space and '&' to show it reaches the query string and the answer bodies
  // intact.
  watch_signin(client, origin.base(), "ABCD2345", "ap 1&x", account,
               hooks([](const SigninAsk& ask) { return ask.id == "1"; }), clock);

  EXPECT_EQ(shown, (std::vector<std::string>{"1|pay nobody|a test", "3|refuse me|"}));
  auto sent = answers();
  ASSERT_EQ(sent.size(), 2u);
  // A signed answer has exactly approver, id and signature, and the signature recovers to the
  // key's address over the ask's text.
  EXPECT_EQ(sent[0].size(), 3u);
  EXPECT_EQ(sent[0]["approver"], "ap 1&x");
  EXPECT_EQ(sent[0]["id"], "1");
  EXPECT_EQ(recover_signer("pay nobody", sent[0]["signature"].get<std::string>()), testing::kWeb3Address);
  EXPECT_EQ(sent[1], (Json{{"approver", "ap 1&x"}, {"id", "3"}, {"refusal", "the player said no"}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"signed and delivered", "refused, and the page was told"}));
  // One 2000 ms sleep for each of the five polls, taken before the request.
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(5, 2000ms));  // a wait before every poll
  EXPECT_EQ(origin.requests().front().param("approver"), "ap 1&x");
}

TEST_F(SigninWatch, SigningFailureIsRefusedAndUndeliveredAnswersAreSaid) {
  // Both asks are approved, but the account is locked, so each becomes a refusal carrying the
  // signing error. The second answer's POST gets "ok" false.
  origin.on_sequence(
      "GET", "/api/signin/ABCD2345/asks",
      {Reply::json({{"asks", {{{"id", "1"}, {"text", "t"}}, {{"id", "2"}, {"text", "u"}}}}}), Reply::empty(404)});
  origin.on_sequence("POST", "/api/signin/ABCD2345/answer",
                     {Reply::json({{"ok", true}}), Reply::json({{"ok", false}})});
  LocalAccount account = LocalAccount::open(box.path("none.json"));  // locked: signing fails
  watch_signin(client, origin.base(), "ABCD2345", "ap", account, hooks([](const SigninAsk&) { return true; }), clock);
  auto sent = answers();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["refusal"],
            "the launcher could not sign: the local account is locked — unlock it in Signing before a game asks for a "
            "signature");
  // The second ask's refusal could not be delivered, and the line says so instead of claiming
  // success.
  EXPECT_EQ(lines, (std::vector<std::string>{"refused, and the page was told",
                                             "could not deliver the answer — the page will see it lapse"}));
}

}  // namespace
}  // namespace vey::vault
