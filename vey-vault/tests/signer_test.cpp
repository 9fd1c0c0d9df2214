/*
 * Tests choose_signer, which picks between a local keystore account and a browser pairing, and the
 * two Signer kinds it returns. The fixture points VEY_KEYSTORE and VEY_PAIRING at sandbox paths
 * through a fixed Environment. A StillClock supplies the time, and setup()'s callbacks record
 * notices and count passphrase prompts. Each test creates or moves those files, then calls
 * choose_signer and sign.
 */
#include "vey/vault/signer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_keys.h"
#include "vey/net/pairing.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/keystore.h"
#include "vey/vault/personal_sign.h"

namespace vey::vault {
namespace {

using vey::testing::FakeOrigin;
using vey::testing::Reply;
using vey::testing::Sandbox;

// unix_seconds is frozen, so pairing expiry is judged against 1'700'000'000. monotonic advances
// only through sleep, so polling waits take no real time.
class StillClock final : public net::PollClock {
 public:
  std::int64_t unix_seconds() const override { return 1'700'000'000; }
  Instant monotonic() const override { return Instant{} + elapsed; }
  void sleep(std::chrono::milliseconds d) override { elapsed += d; }
  std::chrono::milliseconds elapsed{0};
};

// A light scrypt cost keeps keystore creation and unlocking fast.
constexpr ScryptCost kLight{2, 8, 1};
constexpr std::string_view kOrigin = "https://origin.example";

class SignerChoice : public ::testing::Test {
 protected:
  Sandbox box;
  std::string keystore = box.path("config/vey/keystore.json").string();
  std::string pairing_file = box.path("config/vey/pairing.json").string();
  Environment env = Environment::fixed({{"VEY_KEYSTORE", keystore}, {"VEY_PAIRING", pairing_file}});
  net::OriginClient client{Environment::fixed({})};
  StillClock clock;
  std::vector<std::string> notices;
  // prompts counts calls to the passphrase callback, which returns passphrase; a test may change
  // that value between signers.
  int prompts = 0;
  std::string passphrase = "correct horse";

  void make_keystore() {
    ASSERT_TRUE(create_keystore(keystore, "correct horse", testing::key_from_hex(testing::kWeb3Key), kLight));
  }
  void make_pairing(std::string host, std::uint64_t expires) {
    ASSERT_TRUE(net::save_pairing(pairing_file, {std::move(host), "ABCD2345", "s", "0xPAIRED", expires}));
  }
  // Built fresh for each choose_signer call; the lambdas capture this, so they see the fixture's
  // current passphrase.
  SignerSetup setup() {
    return SignerSetup{env, client, [this](std::string_view t) { notices.emplace_back(t); },
                       [this]() -> Result<Secret> {
                         ++prompts;
                         return Secret(passphrase);
                       },
                       clock};
  }
};

TEST_F(SignerChoice, WhichDoorIsTaken) {
  enum class Key { none, present };
  enum class Pair { none, live, expired };
  struct Case {
    Key key;
    Pair pair;
    bool force_local;
    std::optional<Signer::Kind> kind;  // none: refused
  };
  // The table shows a live pairing winning over a keystore unless force_local is set. An expired
  // pairing is ignored. force_local without a keystore is refused even when a live pairing exists.
  const Case cases[] = {
      {Key::none, Pair::none, false, std::nullopt},
      {Key::none, Pair::expired, false, std::nullopt},
      {Key::none, Pair::live, false, Signer::Kind::browser_paired},
      {Key::none, Pair::live, true, std::nullopt},
      {Key::present, Pair::none, false, Signer::Kind::local},
      {Key::present, Pair::live, false, Signer::Kind::browser_paired},
      {Key::present, Pair::live, true, Signer::Kind::local},
      {Key::present, Pair::expired, false, Signer::Kind::local},
  };
  make_keystore();
  for (const Case& c : cases) {
    // The keystore is moved aside, not deleted, so it can return for later cases without being
    // created again.
    if (c.key == Key::none) std::filesystem::rename(keystore, keystore + ".aside");
    std::filesystem::remove(pairing_file);
    // An expiry of 1'700'000'001 is one second past the clock and counts as live. 1'700'000'000
    // equals the clock and counts as expired, so a pairing lapses once the clock reaches its
    // expiry.
    if (c.pair == Pair::live) make_pairing(std::string(kOrigin), 1'700'000'001);
    if (c.pair == Pair::expired) make_pairing(std::string(kOrigin), 1'700'000'000);

    auto signer = choose_signer(c.force_local, kOrigin, setup());
    // The label prints each enum as its integer, e.g. "1/1/0" for a present key, a live pairing
    // and no force_local.
    const std::string label = std::to_string(static_cast<int>(c.key)) + "/" + std::to_string(static_cast<int>(c.pair)) +
                              "/" + std::to_string(c.force_local);
    ASSERT_EQ(signer.has_value(), c.kind.has_value()) << label;
    if (signer) {
      EXPECT_EQ(signer->kind(), *c.kind) << label;
    } else if (c.force_local) {
      EXPECT_EQ(signer.error(),
                "--local, and there is no account at " + keystore + " — `vey account new` makes one (or `import`)");
    } else {
      EXPECT_EQ(signer.error(),
                "no signer on this machine. Two doors, and neither needs the other:\n"
                "  vey pair          use the wallet in your browser — nothing is written to disk that can sign\n"
                "  vey account new   make an account here — generated on this box, transmitted nowhere\n"
                "the origin is https://origin.example");
    }
    if (c.key == Key::none) std::filesystem::rename(keystore + ".aside", keystore);
  }
  // Every pairing here matches the origin, so no case produces a notice.
  EXPECT_TRUE(notices.empty());
}

TEST_F(SignerChoice, PairingFromAnotherOriginIsUsedAfterANotice) {
  // With no keystore, success means the pairing was used. So expiry 0 is not treated as expired,
  // and a trailing slash does not make the host a different origin.
  make_pairing("https://origin.example/", 0);
  ASSERT_TRUE(choose_signer(false, "https://origin.example", setup()));
  EXPECT_TRUE(notices.empty());

  // A different host is still used, with exactly one notice naming both hosts.
  make_pairing("https://elsewhere.example", 0);
  auto signer = choose_signer(false, kOrigin, setup());
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->pairing()->host, "https://elsewhere.example");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "the pairing was made against https://elsewhere.example — asking there, not https://origin.example");
}

TEST_F(SignerChoice, LocalSignerAsksForThePassphraseOnlyWhileLocked) {
  make_keystore();
  auto signer = choose_signer(false, kOrigin, setup());
  ASSERT_TRUE(signer);
  // The local signer takes no use from the second argument here; the signature must still recover
  // to the key's address.
  auto first = signer->sign("hello", "ignored");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->backend, "local");
  EXPECT_EQ(first->address, testing::kWeb3Address);
  EXPECT_EQ(recover_signer("hello", first->signature), testing::kWeb3Address);
  ASSERT_TRUE(signer->sign("again", ""));
  // Two signatures but one prompt: once unlocked, the key stays in this signer.
  EXPECT_EQ(prompts, 1);

  passphrase = "wrong";
  // A new signer starts locked again. The wrong passphrase is only asked for, and rejected, at
  // sign time, with refused false, which separates a failure from the holder saying no.
  auto relocked = choose_signer(false, kOrigin, setup());
  auto refused = relocked->sign("hello", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "wrong passphrase (the file's MAC does not match)");
  EXPECT_FALSE(refused.error().refused);
}

TEST_F(SignerChoice, BrowserSignerRelaysAndMarksRefusals) {
  FakeOrigin origin;
  make_pairing(origin.base(), 0);
  // The browser flow posts an ask that returns an id, then polls that id's GET route for its
  // state.
  origin.on("POST", "/api/signer/ABCD2345/ask", Reply::json({{"id", "1"}}));
  origin.on("GET", "/api/signer/ABCD2345/ask/1", Reply::json({{"state", "signed"}, {"signature", "0xbeef"}}));
  auto signer = choose_signer(false, origin.base(), setup());
  ASSERT_TRUE(signer);
  auto relayed = signer->sign("hello", "vey account sign");
  ASSERT_TRUE(relayed) << relayed.error().message;
  EXPECT_EQ(relayed->to_json(),
            (Json{{"address", "0xPAIRED"}, {"backend", "browser-paired"}, {"signature", "0xbeef"}}));
  EXPECT_EQ(prompts, 0);
  // The one notice is the waiting message; the browser path never prompts for a passphrase.
  EXPECT_EQ(notices.size(), 1u);  // the waiting notice

  // The second sign gets the refusal, so the later registration for this route takes effect.
  origin.on("GET", "/api/signer/ABCD2345/ask/1", Reply::json({{"state", "refused"}}));
  auto refused = signer->sign("hello", "vey account sign");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().refused);
  EXPECT_EQ(refused.error().message, "the wallet's holder said no");
}

}  // namespace
}  // namespace vey::vault
