/*
 * Drives a DoorSession directly, feeding it JSON requests or raw lines and checking the replies,
 * with no socket involved. The session shares the fixture's context, so make_account, make_pairing
 * and player_answers change what later requests see, and the scripted player records every prompt
 * shown. The tests pin the order of the request checks, the hello rules and the choice of signer.
 * They also pin how consent grants and refusals are counted per game and per message family.
 */
#include "vey/broker/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_fixture.h"
#include "vey/vault/personal_sign.h"

namespace vey::broker {
namespace {

using testing::DoorFixture;
using testing::kAddress;
using testing::kNow;
using testing::kPairedAddress;
using vey::testing::Reply;

// The ops in the order an unknown-op reason lists them, which is also the order of hello's
// capabilities.
const std::string kOps = "hello, identity, sign, prove, profile, title, servers, open, overlay";

class Protocol : public DoorFixture {
 protected:
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
  DoorSession session{*context, client};

  Json send(const Json& request) { return session.handle_request(request); }
  // Returns (ok) when the reply carries no reason, so accepted and refused cases share one
  // expected column.
  std::string reason(const Json& request) { return send(request).value("reason", std::string("(ok)")); }
  // An ASSERT inside a void helper returns only from the helper, so the calling test keeps running
  // after a failed hello.
  void hello(const std::string& game = "korvo") { ASSERT_EQ(send({{"op", "hello"}, {"game", game}})["ok"], true); }
  Json sign(const std::string& text, const std::string& why = "") {
    Json request{{"op", "sign"}, {"text", text}};
    // An empty why leaves the field out rather than sending an empty string.
    if (!why.empty()) request["why"] = why;
    return send(request);
  }
};

TEST_F(Protocol, EveryRequestPassesTheChecksInOrder) {
  struct Case {
    std::string line;
    std::string reason;
  };
  // The cases run from outermost check to innermost: not an object, missing or non-string op,
  // unknown op, unknown field, then missing hello. The unknown op with a stray field shows that op
  // is checked before fields. With zeta and alpha, alpha is named, the first unknown field in key
  // order.
  const std::vector<Case> cases = {
      {"[1,2]", "a request is a JSON object, one per line"},
      {"\"hello\"", "a request is a JSON object, one per line"},
      {"{}", "every request needs an \"op\""},
      {R"({"op":5})", "every request needs an \"op\""},
      {R"({"op":"dance","zz":1})", "unknown op dance. This door speaks: " + kOps},
      {R"({"op":"hello","game":"korvo","zeta":1,"alpha":2})",
       "hello: unknown field alpha. This verb accepts: op, game, protocol, version. An unknown "
       "field is refused "
       "rather than ignored, so a caller is never quietly misled about what it asked for."},
      // An unknown field is named before the missing hello.
      {R"({"op":"sign","text":"vey x","extra":true})",
       "sign: unknown field extra. This verb accepts: op, text, why. An unknown field is refused "
       "rather than "
       "ignored, so a caller is never quietly misled about what it asked for."},
      {R"({"op":"identity"})", "identity: say hello first — every verb needs the game's name"},
      {R"({"op":"title","slug":"korvo"})", "title: say hello first — every verb needs the game's name"},
  };
  for (const auto& [line, expected] : cases) {
    const LineOutcome out = session.handle_line(line);
    ASSERT_TRUE(out.reply) << line;
    // A refused request keeps the connection open; only bad UTF-8 asks for a close.
    EXPECT_FALSE(out.close);
    EXPECT_EQ(*out.reply, compact_json(failure_reply(expected))) << line;
  }
  const LineOutcome garbage = session.handle_line("not json");
  ASSERT_TRUE(garbage.reply);
  // The parser's own message follows this prefix and is not pinned.
  EXPECT_TRUE(garbage.reply->starts_with(R"({"ok":false,"reason":"that line is not JSON: )")) << *garbage.reply;
  // Not answered as the identity the part before the NUL asks for.
  const LineOutcome nul = session.handle_line(std::string(R"({"op":"identity"})") + '\0' + " anything");
  ASSERT_TRUE(nul.reply);
  EXPECT_EQ(*nul.reply, compact_json(failure_reply("that line is not JSON: the document contains a NUL byte")));
}

TEST_F(Protocol, FramingSkipsBlankLinesAndClosesOnBadUtf8) {
  // Empty and whitespace-only lines produce no reply and keep the connection open.
  EXPECT_FALSE(session.handle_line("").reply);
  EXPECT_FALSE(session.handle_line(" \t\r").reply);
  EXPECT_FALSE(session.handle_line("  ").close);
  // A stray byte, an overlong "/", a surrogate, past U+10FFFF, and a sequence cut short.
  for (const std::string bad : {"\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82"}) {
    // Each bad sequence sits inside an otherwise valid hello. The line gets no reply, and the
    // session asks for the connection to close.
    const LineOutcome out = session.handle_line(R"({"op":"hello","game":)" + bad + "}");
    EXPECT_FALSE(out.reply) << bad;
    EXPECT_TRUE(out.close) << bad;
  }
  // A game name with valid multi-byte UTF-8 does not close the connection.
  EXPECT_FALSE(session.handle_line("{\"op\":\"hello\",\"game\":\"k\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae\"}").close);
  // Surrounding white space is trimmed before parsing.
  const LineOutcome padded = session.handle_line("  {\"op\":\"hello\",\"game\":\"korvo\"}\r");
  ASSERT_TRUE(padded.reply);
  // capabilities is the first key of the hello reply in alphabetical order.
  EXPECT_TRUE(padded.reply->starts_with(R"({"capabilities":[)")) << *padded.reply;
}

TEST_F(Protocol, HelloNamesTheGame) {
  struct Case {
    Json request;
    std::string reason;
  };
  const std::string no_name = "hello must name the game — a consent prompt with no name in it is not consent";
  // protocol must be the integer 1; a string or a float is reported as asking for -1. The game
  // name is a slug of at most 64 letters, digits, dashes and underscores, and its case is kept. A
  // version field of any shape is accepted.
  const std::vector<Case> cases = {
      {{{"op", "hello"}}, no_name},
      {{{"op", "hello"}, {"game", ""}}, no_name},
      {{{"op", "hello"}, {"game", 7}}, no_name},
      {{{"op", "hello"}, {"game", "korvo"}, {"protocol", 2}}, "this launcher speaks protocol 1, the game asked for 2"},
      {{{"op", "hello"}, {"game", "korvo"}, {"protocol", "1"}},
       "this launcher speaks protocol 1, the game asked for -1"},
      {{{"op", "hello"}, {"game", "korvo"}, {"protocol", 1.0}},
       "this launcher speaks protocol 1, the game asked for -1"},
      {{{"op", "hello"}, {"game", std::string(65, 'a')}},
       std::string(65, 'a') + " is not a slug — letters, digits, dash and underscore, up to 64 characters"},
      {{{"op", "hello"}, {"game", "korvo.x"}},
       "korvo.x is not a slug — letters, digits, dash and underscore, up to 64 characters"},
      {{{"op", "hello"}, {"game", std::string(64, 'a')}}, "(ok)"},
      {{{"op", "hello"}, {"game", "Korvo_2-x"}, {"protocol", 1}, {"version", {1, 2}}}, "(ok)"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(reason(request), expected) << request.dump();
  // The last successful hello in the table set the name, case and all.
  EXPECT_EQ(session.state().game, "Korvo_2-x");

  const Json reply = send({{"op", "hello"}, {"game", "korvo"}});
  EXPECT_EQ(compact_json(reply), R"({"capabilities":["hello","identity","sign","prove","profile","title","servers",)"
                                 R"("open","overlay"],"host":")" +
                                     origin.base() +
                                     R"(","launcher":"vey-launcher","ok":true,"protocol":1,"signer":"none"})");
  // A failed hello leaves the name it had.
  send({{"op", "hello"}, {"game", "no good"}});
  EXPECT_EQ(session.state().game, "korvo");
}

TEST_F(Protocol, SignerKindAndPlayerAddress) {
  hello();
  EXPECT_EQ(compact_json(send({{"op", "identity"}})),
            R"({"address":null,"host":")" + origin.base() + R"(","ok":true,"signer":"none"})");
  // A pairing that expires at kNow already counts as gone.
  make_pairing(kNow);  // expired at this very second
  EXPECT_EQ(send({{"op", "identity"}})["signer"], "none");
  make_pairing();
  EXPECT_EQ(send({{"op", "identity"}})["signer"], "browser-paired");
  EXPECT_EQ(send({{"op", "identity"}})["address"], kPairedAddress);
  // The signer kind goes from none to browser-paired with a live pairing, then to local once an
  // account exists, even a locked one.
  make_account(false);  // locked still counts, and wins over the pairing
  EXPECT_EQ(send({{"op", "identity"}})["signer"], "local");
  EXPECT_EQ(send({{"op", "identity"}})["address"], kAddress);
  // hello reports the same signer kind as identity.
  EXPECT_EQ(send({{"op", "hello"}, {"game", "korvo"}})["signer"], "local");
}

TEST_F(Protocol, SignChecksTheFirstLineBeforeAsking) {
  hello();
  struct Case {
    Json text;
    std::string reason;
  };
  const std::string first_line =
      "a signable message's first line is `vey <family>` (write that line, then the message, and "
      "the player sees "
      "which kind of message it is before anything else)";
  // These checks run before any prompt, as the empty shown list confirms. A first line that is
  // only vey, starts with capital V or has no family fails the shape check. A bad family is quoted
  // back as written, and is empty when only spaces follow. With dravi as the first word, the rest
  // of the line, trade 2, is taken as the family.
  const std::vector<Case> cases = {
      {nullptr, "sign needs a text"},
      {42, "sign needs a text"},
      {"Vey sign-in\nbody", first_line},
      {"hello", first_line},
      {"vey\nsign-in", first_line},
      {"vey Sign-In\nbody", "Sign-In is not a family — lowercase letters and dashes"},
      {"vey    \nbody", " is not a family — lowercase letters and dashes"},
      {"dravi trade 2\n", "trade 2 is not a family — lowercase letters and dashes"},
  };
  for (const auto& [text, expected] : cases) {
    Json request{{"op", "sign"}};
    if (!text.is_null()) request["text"] = text;
    EXPECT_EQ(reason(request), expected) << text.dump();
  }
  EXPECT_TRUE(player.shown().empty());
}

TEST_F(Protocol, SignsAfterConsentWithTheFamilyOfTheFirstLine) {
  make_account(true);
  hello();
  player_answers({ConsentAnswer::allow(100), ConsentAnswer::allow(100), ConsentAnswer::allow(100)});
  // The second text shows that a first word other than vey, doubled spaces and a trailing carriage
  // return still yield the family trade. The text shown to the player is unchanged.
  for (const std::string text : {"vey sign-in\nplay korvo", "dravi  trade \r\nsword for 3", "vey x-y"}) {
    const Json reply = sign(text, "because");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["address"], kAddress);
    EXPECT_EQ(reply["backend"], "local");
    EXPECT_EQ(vault::recover_signer(text, reply["signature"].get<std::string>()), std::string(kAddress));
  }
  const auto shown = player.shown();
  ASSERT_EQ(shown.size(), 3u);  // one prompt per family
  EXPECT_EQ(shown[0].family, "sign-in");
  EXPECT_EQ(shown[1].family, "trade");
  EXPECT_EQ(shown[1].text, "dravi  trade \r\nsword for 3");
  EXPECT_EQ(shown[0].reason, "because");
  EXPECT_EQ(shown[0].game, "korvo");
  EXPECT_EQ(shown[0].status_line, "signs as " + std::string(kAddress));
  // sign-in still has its 100-use grant from the first prompt, so this sign needs no prompt and
  // reports its family.
  EXPECT_EQ(sign("vey sign-in\nagain")["family"], "sign-in");
  EXPECT_TRUE(signer->last_use().has_value());
}

TEST_F(Protocol, ConsentIsCountedExactly) {
  make_account(true);
  hello();
  // allow(25) covers the prompting request and 24 more, so requests 1 to 25 share one prompt.
  // Request 26 prompts again, and its allow(1) covers only itself, so request 27 prompts a third
  // time.
  player_answers({ConsentAnswer::allow(25), ConsentAnswer::allow(1), ConsentAnswer::allow(1)});
  for (int i = 1; i <= 25; ++i) {
    ASSERT_EQ(sign("vey chat\n" + std::to_string(i))["ok"], true) << i;
    ASSERT_EQ(player.shown().size(), 1u) << "request " << i << " asked again";
  }
  EXPECT_EQ(sign("vey chat\n26")["ok"], true);
  EXPECT_EQ(player.shown().size(), 2u);  // the 26th asks again; "just this one" follows
  EXPECT_EQ(sign("vey chat\n27")["ok"], true);
  EXPECT_EQ(player.shown().size(), 3u);
}

TEST_F(Protocol, ARefusalSticksForThatFamilyOnly) {
  make_account(true);
  hello();
  player_answers({ConsentAnswer::refused(), ConsentAnswer::allow(1)});
  EXPECT_EQ(compact_json(sign("vey trade\nx")),
            R"({"ok":false,"reason":"you refused to let korvo sign a trade message","refused_by":"the player"})");
  // The refusal is remembered for the game and family: the second trade message is refused without
  // a prompt and with a different reason.
  EXPECT_EQ(compact_json(sign("vey trade\ny")),
            R"({"ok":false,"reason":"you refused trade for korvo this session","refused_by":"the player"})");
  EXPECT_EQ(player.shown().size(), 1u);
  // Another family still prompts.
  EXPECT_EQ(sign("vey chat\nhi")["ok"], true);
  EXPECT_EQ(player.shown().size(), 2u);
  // The grant belongs to the game that asked: another name on the same connection asks afresh.
  hello("other");
  EXPECT_EQ(sign("vey trade\nx")["refused_by"], "the player");
  EXPECT_EQ(player.shown().size(), 3u);
}

TEST_F(Protocol, APromptNobodyAnswersIsARefusal) {
  make_account(true);
  hello();
  // No answers are queued, so the 20 ms wait runs out. That counts as a refusal and is remembered
  // like one.
  context->consent_wait = std::chrono::milliseconds(20);
  EXPECT_EQ(sign("vey trade\nx")["reason"], "you refused to let korvo sign a trade message");
  EXPECT_EQ(sign("vey trade\nx")["reason"], "you refused trade for korvo this session");
}

TEST_F(Protocol, TheSignerIsChosenWhenSigning) {
  hello();
  player_answers({ConsentAnswer::allow(100)});
  // With no signer at all, the reason tells the player how to get one.
  EXPECT_EQ(sign("vey chat\nx")["reason"],
            "no signer on this machine — make an account in Account, or pair the wallet in your "
            "browser there "
            "instead. Playing without either is a normal state.");
  make_account(false);
  // A locked account with no pairing gives the unlock instruction.
  EXPECT_EQ(sign("vey chat\nx")["reason"],
            "the account is locked — unlock it in Signing. It stays unlocked until this launcher "
            "closes.");

  // A locked account with a live pairing: the browser is asked, with the stated reason.
  make_pairing();
  origin.on("POST", "/api/signer/CODE2345/ask", Reply::json({{"id", "a1"}}));
  origin.on_sequence(
      "GET", "/api/signer/CODE2345/ask/a1",
      {Reply::json({{"state", "waiting"}}), Reply::json({{"state", "signed"}, {"signature", "0xfeed"}})});
  // The reason is trimmed before it reaches the browser. The ask is polled until it reports
  // signed, and the origin's signature is returned as given.
  const Json relayed = sign("vey chat\nx", "  say hi  ");
  EXPECT_EQ(compact_json(relayed),
            R"({"address":")" + std::string(kPairedAddress) +
                R"(","backend":"browser-paired","family":"chat","ok":true,"signature":"0xfeed"})");
  const auto asks = origin.requests();
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(parse_json(asks.front().body).value()["why"], "say hi");

  // A relayed signature without a why is refused.
  EXPECT_EQ(sign("vey chat\nx")["reason"],
            "a browser-relayed signature needs a stated reason — the person approving it is in "
            "another window");
  // Replacing the poll route changes the state the next ask sees. refused names the player as the
  // refuser, and expired does not.
  origin.on("GET", "/api/signer/CODE2345/ask/a1", Reply::json({{"state", "refused"}}));
  EXPECT_EQ(compact_json(sign("vey chat\nx", "why")),
            R"({"ok":false,"reason":"the wallet's holder said no","refused_by":"the player"})");
  origin.on("GET", "/api/signer/CODE2345/ask/a1", Reply::json({{"state", "expired"}}));
  EXPECT_EQ(compact_json(sign("vey chat\nx", "why")),
            R"({"ok":false,"reason":"nobody answered in the browser, and the ask lapsed"})");

  // Unlocked, the local key signs even with a pairing there.
  ASSERT_TRUE(signer->unlock("pw").has_value());
  EXPECT_EQ(sign("vey chat\nx")["backend"], "local");
}

}  // namespace
}  // namespace vey::broker
