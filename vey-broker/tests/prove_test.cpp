/*
 * Tests the broker's prove request, which signs an EIP-4361 sign-in for a game server, through a
 * DoorSession opened as the game korvo. Each test sets the account and pairing state and queues
 * the player's consent answers with the fixture's helpers. It then sends prove requests and checks
 * the refusal reasons, the signed message and the consent questions shown. The helpers prove and
 * good build those requests, and good starts from a valid nonce and server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_fixture.h"
#include "vey/broker/protocol.h"
#include "vey/vault/personal_sign.h"

namespace vey::broker {
namespace {

using testing::DoorFixture;
using testing::kAddress;
using testing::kNow;
using testing::kPairedAddress;

class Prove : public DoorFixture {
 protected:
  // The fixed environment is empty, so the client sees no environment variables at all.
  net::OriginClient client{Environment::fixed({})};
  // Members are built in declaration order, so client exists before session takes a reference to
  // it; moving this line above client would hand the session an unbuilt object.
  DoorSession session{*context, client};

  // Every test needs this hello first: the game name korvo it sets appears in the sign-in
  // statement and the consent texts the tests expect.
  void SetUp() override { ASSERT_EQ(session.handle_request({{"op", "hello"}, {"game", "korvo"}})["ok"], true); }
  // Sets op last, so an op passed in fields is overwritten and every call goes out as a prove.
  Json prove(Json fields) {
    fields["op"] = "prove";
    return session.handle_request(fields);
  }
  // Members of extra replace the defaults one key at a time, so good({{"server",
  // "eu2.korvo.example"}}) still sends nonce abcd1234.
  Json good(Json extra = Json::object()) {
    Json fields{{"nonce", "abcd1234"}, {"server", "eu1.korvo.example"}};
    for (auto& [k, v] : extra.items()) fields[k] = v;
    return prove(fields);
  }
};

TEST_F(Prove, RefusesBadNoncesServersAndTimes) {
  make_account(true);
  // The cases that pass name only two servers, a.example:0777 and a.example, and one grant per
  // server covers its later proofs, so two answers are enough.
  player_answers({ConsentAnswer::allow(100), ConsentAnswer::allow(100)});  // two servers
  const std::string domain =
      "prove: server is a DOMAIN, not a url — `eu1.korvo.example.org` or "
      "`eu1.korvo.example.org:7777`, with no scheme and no path. EIP-4361 binds the domain, "
      "and the launcher builds the URI line itself.";
  const std::string alnum =
      " — EIP-4361 nonces are alphanumeric only. Hex and stripped uuids fit; dashes and colons do "
      "not.";
  struct Case {
    Json fields;
    std::string reason;
  };
  // A reason of "(ok)" marks a reply with no reason. A non-string nonce counts as empty, and a
  // leading zero in a port is accepted. The issued_at window is inclusive, so plus or minus 900
  // passes and 901 fails, and null counts as absent.
  const std::vector<Case> cases = {
      {{{"server", "a.example"}}, "prove: nonce is empty"},
      {{{"nonce", 12345678}, {"server", "a.example"}}, "prove: nonce is empty"},
      {{{"nonce", "abc"}},
       "prove: nonce is 3 characters — EIP-4361 wants at least 8, so a captured proof is not cheap "
       "to guess"},
      {{{"nonce", std::string(129, 'a')}}, "prove: nonce is 129 bytes — 128 is the limit"},
      {{{"nonce", "abcd-1234"}}, "prove: nonce contains '-'" + alnum},
      {{{"nonce", "abcd\n1234"}}, "prove: nonce contains '\\n'" + alnum},
      {{{"nonce",
         "abcd\x7f"
         "1234"}},
       "prove: nonce contains '\\u{7f}'" + alnum},
      {{{"nonce", "abcdé1234"}}, "prove: nonce contains 'é'" + alnum},
      {{{"nonce", "abcd\u202e1234"}}, "prove: nonce contains '\\u{202e}'" + alnum},
      {{{"nonce", "abcd\u00851234"}}, "prove: nonce contains '\\u{85}'" + alnum},
      {{{"nonce", "abcd1234"}},
       "prove: server is empty — name the domain your game server answers on, e.g. "
       "eu1.korvo.example.org"},
      {{{"nonce", "abcd1234"}, {"server", std::string(129, 'a')}}, "prove: server is 129 bytes — 128 is the limit"},
      {{{"nonce", "abcd1234"}, {"server", "https://a.example"}}, domain},
      {{{"nonce", "abcd1234"}, {"server", "a.example/"}}, domain},
      {{{"nonce", "abcd1234"}, {"server", "a.example:"}}, "prove: server a.example: has a port that is not a number"},
      {{{"nonce", "abcd1234"}, {"server", "a.example:80a"}},
       "prove: server a.example:80a has a port that is not a number"},
      {{{"nonce", "abcd1234"}, {"server", ":80"}},
       "prove: server :80 is not a hostname — letters, digits, dots and hyphens, optionally "
       "followed by :port"},
      {{{"nonce", "abcd1234"}, {"server", "a.example:0777"}}, "(ok)"},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", kNow + 900}}, "(ok)"},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", kNow - 900}}, "(ok)"},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", nullptr}}, "(ok)"},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", kNow + 901}},
       "prove: issued_at is 901s from this machine's clock — more than the 900s either side a real "
       "challenge can "
       "be. Check the clock on both ends before signing something dated wrong."},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", kNow - 901}},
       "prove: issued_at is -901s from this machine's clock — more than the 900s either side a "
       "real challenge can "
       "be. Check the clock on both ends before signing something dated wrong."},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", std::numeric_limits<std::uint64_t>::max()}},
       "prove: issued_at is 18446744072009551615s from this machine's clock — more than the 900s "
       "either side a "
       "real challenge can be. Check the clock on both ends before signing something dated wrong."},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", std::numeric_limits<std::int64_t>::min()}},
       "prove: issued_at is -9223372038554775808s from this machine's clock — more than the 900s "
       "either side a "
       "real challenge can be. Check the clock on both ends before signing something dated wrong."},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", "1700000000"}},
       "prove: issued_at is UNIX seconds as a number, or absent"},
      {{{"nonce", "abcd1234"}, {"server", "a.example"}, {"issued_at", 1700000000.5}},
       "prove: issued_at is UNIX seconds as a number, or absent"},
  };
  // value() falls back to "(ok)" when the reply has no reason, and the dumped fields name the case
  // that failed.
  for (const auto& [fields, expected] : cases) {
    EXPECT_EQ(prove(fields).value("reason", std::string("(ok)")), expected) << fields.dump();
  }
}

TEST_F(Prove, SignsTheTenLineSignIn) {
  make_account(true);
  // Both proofs below go to eu1.korvo.example, so the one grant from the first covers the second.
  player_answers({ConsentAnswer::allow(25)});
  // An issued_at five seconds in the past appears as 22:13:15Z, while the later call without
  // issued_at shows 22:13:20Z. So an absent issued_at takes the fixture's current time.
  const Json reply = good({{"issued_at", kNow - 5}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string message = "eu1.korvo.example wants you to sign in with your Ethereum account:\n" +
                              std::string(kAddress) +
                              "\n\nProve your identity to play korvo. This signature authorises nothing and moves no "
                              "funds.\n\n"
                              "URI: https://eu1.korvo.example\nVersion: 1\nChain ID: 4663\nNonce: abcd1234\nIssued At: "
                              "2023-11-14T22:13:15Z";
  EXPECT_EQ(reply["message"], message);
  EXPECT_EQ(reply["scheme"], "eip4361");
  EXPECT_EQ(reply["backend"], "local");
  EXPECT_EQ(reply["address"], kAddress);
  EXPECT_EQ(reply["verify"],
            "this is a SIWE (EIP-4361) message — hand it to any siwe library and check it against "
            "the nonce YOU "
            "issued and the domain YOU serve, then look the recovered address up. Never trust "
            "`message` as sent");
  // Recovering the signer from exactly this text proves the signature covers the message as
  // returned, made by the account's key.
  EXPECT_EQ(vault::recover_signer(message, reply["signature"].get<std::string>()), std::string(kAddress));
  EXPECT_TRUE(good()["message"].get<std::string>().ends_with("\nIssued At: 2023-11-14T22:13:20Z"));  // now
}

TEST_F(Prove, AsksThePlayerPerServer) {
  make_account(true);
  // The first question is refused; the refusal is then kept for the session, so the second proof
  // is refused without asking again.
  player_answers({ConsentAnswer::refused(), ConsentAnswer::allow(25)});
  EXPECT_EQ(compact_json(good()),
            R"({"ok":false,"reason":"you refused to let korvo sign a sign-in for eu1.korvo.example message",)"
            R"("refused_by":"the player"})");
  EXPECT_EQ(good()["reason"], "you refused sign-in for eu1.korvo.example for korvo this session");
  // Only one question was shown for two requests to the same server, which proves the remembered
  // refusal was not asked twice.
  ASSERT_EQ(player.shown().size(), 1u);
  EXPECT_EQ(player.shown()[0].family, "sign-in for eu1.korvo.example");
  EXPECT_TRUE(player.shown()[0].text.starts_with("eu1.korvo.example wants you to sign in"));
  // Another server is another question; its grant then covers the next proofs to it.
  EXPECT_EQ(good({{"server", "eu2.korvo.example"}})["ok"], true);
  EXPECT_EQ(good({{"server", "eu2.korvo.example"}})["ok"], true);
  EXPECT_EQ(player.shown().size(), 2u);
  // A `sign` of the family sign-in is a different question from a proof.
  EXPECT_EQ(session.handle_request({{"op", "sign"}, {"text", "vey sign-in\nx"}})["refused_by"], "the player");
  EXPECT_EQ(player.shown().size(), 3u);
}

// Walks through three states in turn, each with its own reason: no account at all, a browser
// pairing only, and then a locked local account.
TEST_F(Prove, OnlyTheAccountOnThisMachineProves) {
  player_answers({ConsentAnswer::allow(100)});
  const std::string no_account =
      "no account on this machine — make one in Account, or run `vey account new`. Playing without "
      "one is a normal "
      "state; a server that wants proof of who you are will not get it.";
  EXPECT_EQ(good()["reason"], no_account);
  make_pairing();
  EXPECT_EQ(good()["reason"],
            "proving to a game server is the one act a browser pairing cannot do — the message is "
            "a sign-in "
            "(EIP-4361), and sign-ins do not ride the relay, which is what stops it being used to "
            "phish a login. " +
                std::string(kPairedAddress) + " stays paired for everything else; this wants an account here.");
  make_account(false);
  EXPECT_EQ(good()["reason"],
            "the account is locked — unlock it in Signing. It stays unlocked until this launcher "
            "closes.");
  // A locked account still reaches the consent question, and its status line warns that allowing
  // will not sign until the account is unlocked.
  EXPECT_EQ(player.shown().back().status_line,
            "the account is locked — allowing will not produce a signature until you unlock it in "
            "Signing");
}

}  // namespace
}  // namespace vey::broker
