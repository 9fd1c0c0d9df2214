// The desk against the real dev origin, which recovers every signer: the local account claims a
// listing and delegates posting to a browser wallet, which then posts through the pairing relay.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "dev_origin_process.h"
#include "signing_fixture.h"
#include "vey/net/origin_client.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/private_key.h"

namespace vey::testing {
namespace {

// All 32 bytes are zero except the last, so 9 and 10 give two distinct nonzero keys.
vault::PrivateKey browser_key(unsigned char last) {
  std::string bytes(32, '\0');
  bytes[31] = static_cast<char>(last);
  return vault::PrivateKey::from_bytes(bytes).value();
}

// A real dev origin serves the examples folder. The client plays the browser side of pairing and
// signing.
class DevOriginDesk : public ::testing::Test, protected SigningSandbox {
 protected:
  DevOriginProcess origin{box, VEY_SOURCE_DIR "/examples"};
  net::OriginClient client;

  // Pairs this machine with `address` at the dev origin, as `vey pair` and a browser would.
  std::string pair_with(const std::string& address) {
    // Opens a pairing and takes its code and secret. The claim then binds the code to `address`
    // through the dev origin's shortcut route.
    auto start = client.post_json(origin.base() + "/api/signer/start", Json::object());
    const std::string code = string_member(*start.json, "code").value();
    const std::string secret = string_member(*start.json, "secret").value();
    client.post_json(origin.base() + "/dev/pair/claim", {{"address", address}, {"code", code}});
    // Writes the pairing file the CLI reads, pointing at the dev origin and expiring in an hour.
    box.write("config/vey/pairing.json", pretty_json({{"address", address},
                                                      {"code", code},
                                                      {"expires", unix_now() + 3600},
                                                      {"host", origin.base()},
                                                      {"secret", secret}}));
    return code;
  }

  // Answers the first relayed ask with `key`'s signature over its text; returns that text.
  std::string answer_ask(const std::string& code, const vault::PrivateKey& key) {
    // Polls up to 400 times, 25 ms apart, which is about 10 seconds. It returns an empty string if
    // no ask ever appears.
    for (int i = 0; i < 400; ++i) {
      auto asks = client.get_json(origin.base() + "/dev/pair/asks");
      if (asks.ok && !(*asks.json)["asks"].empty()) {
        const Json ask = (*asks.json)["asks"][0];
        const std::string text = ask["text"].get<std::string>();
        // Signs the ask's text with personal_sign and answers by ask id under the pairing code.
        client.post_json(origin.base() + "/dev/pair/answer",
                         {{"code", code}, {"id", ask["id"]}, {"signature", vault::personal_sign(key, text).value()}});
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
  }
};

TEST_F(DevOriginDesk, BothSignersRoundTrip) {
  ASSERT_FALSE(origin.base().empty()) << "the dev origin did not start";
  write_keystore();
  const std::string pass = std::string(kPassphrase) + "\n";
  const vault::PrivateKey wallet = browser_key(9);

  // The local keystore signs the edit, and the origin replies that the listing is now owned.
  auto edit = vey(origin.base(), {"dev", "edit", "korvo", "--set", "blurb=claimed"}, pass);
  ASSERT_EQ(edit.status, 0) << edit.err;
  EXPECT_EQ(edit.out, "done — 1 field saved; the listing is yours now\n");
  // Grants the wallet address the post scope on korvo for one day.
  auto delegate =
      vey(origin.base(), {"dev", "delegate", "korvo", wallet.address(), "--scope", "post", "--days", "1"}, pass);
  ASSERT_EQ(delegate.status, 0) << delegate.err;

  const std::string code = pair_with(wallet.address());
  std::string asked;
  // vey post blocks until the relay is answered, so the browser side runs on its own thread. It is
  // joined before asserting.
  std::thread browser([&] { asked = answer_ask(code, wallet); });
  auto post = vey(origin.base(), {"dev", "post", "korvo", "--title", "From the browser", "--body", "hello"});
  browser.join();
  ASSERT_EQ(post.status, 0) << post.err;
  EXPECT_EQ(post.out, "done — posted — 1 on the listing\n");
  // Stderr begins with exactly the text the browser was asked to sign.
  EXPECT_TRUE(post.err.starts_with("about to sign exactly this:\n" + asked + "\n")) << post.err;

  // A browser that answers with another key's signature is refused by the origin.
  std::thread forger([&] { answer_ask(code, browser_key(10)); });
  auto forged = vey(origin.base(), {"dev", "post", "korvo", "--title", "Forged", "--body", "no"});
  forger.join();
  EXPECT_EQ(forged.status, 1);
  EXPECT_TRUE(forged.err.ends_with("vey: the act refused: the signature is not " + wallet.address() +
                                   "'s over the prepared text\n"))
      << forged.err;

  auto posts = vey(origin.base(), {"dev", "posts", "korvo"});
  EXPECT_TRUE(posts.out.ends_with(" update  From the browser\n")) << posts.out;
  // The --local standing lists the keystore address as owner of korvo.
  auto standing = vey(origin.base(), {"dev", "--local"});
  EXPECT_EQ(standing.out, std::string(kKeyAddress) + "\n  korvo            owner     edit,media,post  · yours\n");
  auto shown = vey(origin.base(), {"dev", "korvo"});
  EXPECT_NE(shown.out.find("\nblurb      claimed\n"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace vey::testing
