// vey account (show) and vey account sign end to end: which signer answers, and what it prints.
#include <gtest/gtest.h>

#include <algorithm>

#include "signing_fixture.h"
#include "vey/testing/fake_origin.h"

namespace vey::testing {
namespace {

// Accepts exactly 132 characters: "0x" followed by 130 lowercase hex digits (65 bytes). Uppercase
// hex digits fail the check.
bool is_signature(const std::string& text) {
  return text.size() == 132 && text.starts_with("0x") && std::all_of(text.begin() + 2, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Each test gets a fresh fake origin. The vey runner, keystore and pairing writers and the address
// constants used below come from SigningSandbox.
class AccountSign : public ::testing::Test, protected SigningSandbox {
 protected:
  FakeOrigin origin;

  // Registers the two relay routes the CLI uses. The POST hands back id "7", and the GET path
  // embeds that same id, so the CLI's poll reaches the route that serves `poll`.
  void relay_answers(Reply poll) {
    origin.on("POST", "/api/signer/ABCD2345/ask", Reply::json({{"id", "7"}}));
    origin.on("GET", "/api/signer/ABCD2345/ask/7", std::move(poll));
  }
};

// With no keystore both forms exit with status 3. The JSON form still reports where the keystore
// would live, with a null address and exists false.
TEST_F(AccountSign, ShowWithAndWithoutAKeystore) {
  auto json = vey(origin.base(), {"account", "--json"});
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(parse_json(json.out).value(),
            (Json{{"address", nullptr}, {"exists", false}, {"path", keystore().string()}}));
  auto text = vey(origin.base(), {"account"});
  EXPECT_EQ(text.status, 3);
  EXPECT_EQ(text.out,
            "no account on this machine\n"
            "  `vey account new` makes one · `vey account import` adopts one you already have\n"
            "  it would live at " +
                keystore().string() + "\n");

  // The pairing here points at a different host than the fake origin. Plain show therefore prints
  // the pairing notice first, then the key's address, its locked state and its path.
  write_keystore();
  write_pairing("https://origin.example", unix_now() + 600);
  auto shown = vey(origin.base(), {"account", "show"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "  a browser pairing is live: " + std::string(kPairedAddress) +
                           " (https://origin.example)\n"
                           "  `vey pair show` is that door; --local forces this one\n" +
                           std::string(kKeyAddress) +
                           "\n"
                           "  locked — a passphrase unlocks it for one command\n"
                           "  " +
                           keystore().string() + "\n");
  // The JSON form of show describes only the keystore, whereas the text form also mentions a live
  // pairing.
  auto shown_json = vey(origin.base(), {"account", "show", "--json"});
  EXPECT_EQ(shown_json.status, 0);
  EXPECT_EQ(parse_json(shown_json.out).value(),
            (Json{{"address", kKeyAddress}, {"exists", true}, {"path", keystore().string()}}));

  // An expiry one second in the past counts as no pairing, so the text output begins directly with
  // the key address.
  write_pairing("https://origin.example", unix_now() - 1);  // expired: not mentioned
  EXPECT_TRUE(vey(origin.base(), {"account"}).out.starts_with(std::string(kKeyAddress)));
}

// Only the keystore exists, so the local signer answers. The passphrase comes from stdin, and the
// prompt goes to stderr with no newline after it.
TEST_F(AccountSign, LocalAccountAsksForItsPassphrase) {
  write_keystore();
  auto r = vey(origin.base(), {"account", "sign", "hello there"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "passphrase: ");
  // The signature is the first line of stdout and the signer address follows on the next line.
  const std::string signature = r.out.substr(0, r.out.find('\n'));
  EXPECT_TRUE(is_signature(signature)) << r.out;
  EXPECT_EQ(r.out, signature + "\n  signed by " + std::string(kKeyAddress) + "\n");

  // Deterministic signatures: the same message signs the same way, shown as JSON here.
  auto json = vey(origin.base(), {"account", "sign", "hello there", "--json"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(parse_json(json.out).value(),
            (Json{{"address", kKeyAddress}, {"backend", "local"}, {"signature", signature}}));

  // A wrong passphrase exits with status 1, and the error follows the prompt on the same stderr
  // line.
  auto wrong = vey(origin.base(), {"account", "sign", "hello"}, "nope\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "passphrase: vey: wrong passphrase (the file's MAC does not match)\n");

  // With no message argument the command fails before any passphrase is read.
  auto missing = vey(origin.base(), {"account", "sign"});
  EXPECT_EQ(missing.err, "vey: needs a message to sign\n");
}

// A live pairing whose host is the fake origin wins over the keystore, so no passphrase is piped
// in and the relay supplies the signature.
TEST_F(AccountSign, LivePairingAsksTheBrowser) {
  write_keystore();
  write_pairing(origin.base(), unix_now() + 600);
  relay_answers(Reply::json({{"state", "signed"}, {"signature", "0xfromthebrowser"}}));

  auto r = vey(origin.base(), {"account", "sign", "hello"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0xfromthebrowser\n  signed by " + std::string(kPairedAddress) + "\n");
  // The waiting notice names the pairing's host in parentheses and goes to stderr while stdout
  // carries only the result.
  const std::string shown_host = origin.base();
  EXPECT_EQ(r.err, "  waiting for " + std::string(kPairedAddress) + " to approve this in the browser (" + shown_host +
                       ") …\n");
  // The first recorded request is the POST to the ask route. Its body carries the pairing secret,
  // the message and the command that asked.
  Json asked = parse_json(origin.requests().front().body).value();
  EXPECT_EQ(asked, (Json{{"secret", "pairing-secret"}, {"text", "hello"}, {"why", "vey account sign"}}));

  // --local passes the pairing by.
  auto local = vey(origin.base(), {"account", "sign", "hello", "--local"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(local.status, 0) << local.err;
  EXPECT_TRUE(local.out.ends_with("  signed by " + std::string(kKeyAddress) + "\n"));

  // The relay's refusal text becomes the CLI's error verbatim, with exit status 1.
  relay_answers(Reply::json({{"state", "refused"}, {"refusal", "not from this machine"}}));
  auto refused = vey(origin.base(), {"account", "sign", "hello"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with("vey: not from this machine\n")) << refused.err;
}

// The pairing's host differs from the origin given to vey. The CLI asks the pairing's host, and
// says so on stderr before waiting.
TEST_F(AccountSign, PairingMadeElsewhereIsStillUsed) {
  write_pairing(origin.base(), unix_now() + 600);
  relay_answers(Reply::json({{"state", "signed"}, {"signature", "0xabc"}}));
  auto r = vey("https://other.example/", {"account", "sign", "hello"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("  the pairing was made against " + origin.base() +
                                " — asking there, not https://other.example\n"))
      << r.err;

  // No keystore was written in this test, so --local fails even though a usable pairing exists.
  auto forced = vey(origin.base(), {"account", "sign", "hello", "--local"});
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(forced.err, "vey: --local, and there is no account at " + keystore().string() +
                            " — `vey account new` makes one (or `import`)\n");
}

// A pairing that expired five seconds ago counts as none. The error then lists both ways to get a
// signer, and no request reaches the origin.
TEST_F(AccountSign, NoSignerNamesBothDoors) {
  write_pairing(origin.base(), unix_now() - 5);  // expired counts as none
  auto r = vey(origin.base(), {"account", "sign", "hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vey: no signer on this machine. Two doors, and neither needs the other:\n"
            "  vey pair          use the wallet in your browser — nothing is written to disk that can sign\n"
            "  vey account new   make an account here — generated on this box, transmitted nowhere\n"
            "the origin is " +
                origin.base() + "\n");
  EXPECT_TRUE(origin.requests().empty());
}

}  // namespace
}  // namespace vey::testing
