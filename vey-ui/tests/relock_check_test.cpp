// The window client's relock check on a clock the test turns, with the lock screen off.
#include <gtest/gtest.h>

#include "vey/testing/sandbox.h"
#include "vey/ui/account_windows.h"
#include "vey/vault/keystore.h"

namespace vey::ui {
namespace {

using namespace std::chrono_literals;
using Clock = vault::LocalAccount::Clock;

// Checks that RelockCheck forgets an unlocked key once it has been idle for the set number of
// minutes, on a clock function the test moves by hand. The keystore is made at a small scrypt
// cost, and idle time is counted from the signer's last use after unlocking. The change callback
// counts how many times the check reports that it forgot the key.
TEST(RelockCheck, ForgetsAnIdleKeyAndSaysSo) {
  vey::testing::Sandbox box;
  const auto path = box.path("keystore.json");
  auto key = vault::PrivateKey::from_bytes(std::string(31, '\0') + "\x09");
  ASSERT_TRUE(vault::create_keystore(path, "pw", *key, vault::ScryptCost{2, 8, 1}));
  broker::SignerState signer(path);
  ASSERT_TRUE(signer.unlock("pw"));
  const Clock::time_point start = *signer.last_use();

  Clock::time_point now = start;
  int changes = 0;
  RelockCheck check(
      signer, 5, false, [&changes] { ++changes; }, [&now] { return now; });
  now = start + 4min + 30s;
  check.run();
  EXPECT_TRUE(signer.view().unlocked);
  EXPECT_EQ(changes, 0);
  // Exactly five idle minutes relocks; four and a half did not.
  now = start + 5min;
  check.run();
  EXPECT_FALSE(signer.view().unlocked);
  EXPECT_EQ(changes, 1);
  // With the key already forgotten, a further run calls nothing.
  check.run();
  EXPECT_EQ(changes, 1) << "nothing more to forget";

  // Zero minutes never relocks.
  ASSERT_TRUE(signer.unlock("pw"));
  // A setting of zero never relocks, however far the clock has run.
  RelockCheck off(
      signer, 0, false, [&changes] { ++changes; }, [&now] { return now + 1000000h; });
  off.run();
  EXPECT_TRUE(signer.view().unlocked);
}

}  // namespace
}  // namespace vey::ui
