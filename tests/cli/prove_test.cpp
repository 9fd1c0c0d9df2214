// vey prove end to end: the checks in their order, the statement, and the proof.
#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/core/text.h"

namespace vey::testing {
namespace {

// The origin passed to every run in this file.
constexpr const char* kOrigin = "https://origin.example";

// Only the signing sandbox is needed, and these tests register no fake origin.
class Prove : public ::testing::Test, protected SigningSandbox {};

// With --statement, the message is printed as is: no passphrase is asked and nothing goes to
// standard error.
TEST_F(Prove, StatementIsTheExactMessageAndAsksNothing) {
  write_keystore();
  auto r = vey(kOrigin, {"prove", "korvo", "eu1.korvo.example.org:7777", "a1b2c3d4", "--statement"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines[0], "eu1.korvo.example.org:7777 wants you to sign in with your Ethereum account:");
  EXPECT_EQ(lines[1], kKeyAddress);
  EXPECT_EQ(lines[3], "Prove your identity to play korvo. This signature authorises nothing and moves no funds.");
  EXPECT_EQ(lines[5], "URI: https://eu1.korvo.example.org:7777");
  EXPECT_EQ(lines[7], "Chain ID: 4663");
  EXPECT_EQ(lines[8], "Nonce: a1b2c3d4");
  // The issue time depends on the clock, so only its label is checked.
  EXPECT_TRUE(lines[9].starts_with("Issued At: ")) << lines[9];
  // No trailing newline, so the output is exactly the bytes to be signed.
  EXPECT_FALSE(r.out.ends_with("\n"));
}

TEST_F(Prove, SignsWithTheLocalAccount) {
  write_keystore();
  // The passphrase arrives on standard input, and its prompt goes to standard error.
  auto r = vey(kOrigin, {"prove", "korvo", "eu1.korvo.example.org", "NONCE12345"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "passphrase: ");
  const std::string signature = r.out.substr(0, r.out.find('\n'));
  // The signature is taken as the first line, and only its length is checked.
  EXPECT_EQ(signature.size(), 132u);
  EXPECT_EQ(r.out, signature + "\n  proving " + std::string(kKeyAddress) + " to eu1.korvo.example.org\n");

  auto json = vey(kOrigin, {"prove", "korvo", "eu1.korvo.example.org", "NONCE12345", "--json"},
                  std::string(kPassphrase) + "\n");
  ASSERT_EQ(json.status, 0) << json.err;
  Json doc = parse_json(json.out).value();
  EXPECT_EQ(doc["address"], kKeyAddress);
  EXPECT_EQ(doc["backend"], "local");
  EXPECT_TRUE(doc["message"].get<std::string>().starts_with("eu1.korvo.example.org wants you to sign in"));
  EXPECT_TRUE(doc["message"].get<std::string>().find("\nNonce: NONCE12345\n") != std::string::npos);
  // Four keys in all: address, backend, message and one more that is not checked here.
  EXPECT_EQ(doc.size(), 4u);
}

// Standard input holds a valid passphrase, yet every case fails before any prompt. Nothing reaches
// standard output, and the error is the failing check's own.
TEST_F(Prove, ChecksRunInOrderBeforeAnyPrompt) {
  write_keystore();
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after "vey: "
  };
  // The cases run from missing arguments through slug, server and nonce. "kor vo" fails on the
  // slug even though its nonce "x" is also too short, which shows the slug is checked first.
  const std::vector<Case> cases = {
      {{"prove"}, "needs a game slug"},
      {{"prove", "korvo"}, "needs the server to prove to"},
      {{"prove", "korvo", "host"}, "needs the nonce that server issued"},
      {{"prove", "kor vo", "host", "x"},
       "\"kor vo\" is not a slug — letters, digits, dash and underscore, up to 64 characters"},
      {{"prove", "korvo", "host/", "abcdefgh"}, "prove: server is a DOMAIN, not a url — "},
      {{"prove", "korvo", "host:", "abcdefgh"}, "prove: server \"host:\" has a port that is not a number"},
      {{"prove", "korvo", ":7777", "abcdefgh"}, "prove: server \":7777\" is not a hostname"},
      {{"prove", "korvo", "host", "abc"},
       "prove: nonce is 3 characters — EIP-4361 wants at least 8, so a captured proof is not cheap to guess"},
  };
  for (const Case& c : cases) {
    auto r = vey(kOrigin, c.args, std::string(kPassphrase) + "\n");
    EXPECT_EQ(r.status, 1);
    // starts_with, because some messages go on past the part compared.
    EXPECT_TRUE(r.err.starts_with("vey: " + c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // An 8-character nonce passes, the least the nonce message allows.
  EXPECT_EQ(vey(kOrigin, {"prove", "korvo", "host", "abcdefgh", "--statement"}).status, 0);
}

TEST_F(Prove, NeverThroughTheBrowser) {
  // With no keystore, the error names the path vey looked in.
  auto none = vey(kOrigin, {"prove", "korvo", "host", "abcdefgh"});
  EXPECT_EQ(none.err, "vey: no account at " + keystore().string() + " — `vey account new` makes one\n");

  // A pairing still valid for ten minutes does not stand in for a local account.
  write_pairing(kOrigin, unix_now() + 600);
  auto paired = vey(kOrigin, {"prove", "korvo", "host", "abcdefgh"});
  EXPECT_EQ(paired.status, 1);
  EXPECT_EQ(paired.err,
            "vey: proving to a game server is the one act a browser pairing cannot do. The message is a sign-in "
            "(EIP-4361), and sign-ins do not ride the relay — that is what stops the door being used to phish a "
            "login. " +
                std::string(kPairedAddress) +
                " stays paired for everything else; this wants an account here (`vey account new`) or a wallet in the "
                "browser the game opens.\n");

  // A keystore file that names no address is refused with its own message.
  box.write("config/vey/keystore.json", R"({"version":3})");
  EXPECT_EQ(vey(kOrigin, {"prove", "korvo", "host", "abcdefgh"}).err, "vey: the keystore names no address\n");
}

}  // namespace
}  // namespace vey::testing
