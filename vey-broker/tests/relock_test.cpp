// The idle relock: measured from the last unlock or signature, on a clock the test sets.
#include <gtest/gtest.h>

#include <thread>

#include "vey/broker/signer_state.h"
#include "vey/core/text.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/keystore.h"

namespace vey::broker {
namespace {

using namespace std::chrono_literals;
using Clock = vault::LocalAccount::Clock;

class Relock : public ::testing::Test {
 protected:
  Relock() {
    auto key = vault::PrivateKey::from_bytes(std::string(31, '\0') + "\x07");
    EXPECT_TRUE(vault::create_keystore(box.path("keystore.json"), "pw", *key, vault::ScryptCost{2, 8, 1}));
    signer.adopt(vault::LocalAccount::open(box.path("keystore.json")));
  }
  vey::testing::Sandbox box;
  SignerState signer{box.path("keystore.json")};
};

TEST_F(Relock, OnlyIdleTimeCounts) {
  EXPECT_FALSE(signer.relock_if_idle(Clock::now() + 100min, 5)) << "locked: nothing to forget";
  ASSERT_TRUE(signer.unlock("pw"));
  const Clock::time_point unlocked = *signer.last_use();

  EXPECT_FALSE(signer.relock_if_idle(unlocked + 4min + 59s, 5));
  EXPECT_TRUE(signer.view().unlocked);

  // A signature restarts the idle clock.
  ASSERT_TRUE(signer.sign_local("vey chat\nhi"));
  const Clock::time_point signed_at = *signer.last_use();
  EXPECT_GE(signed_at, unlocked);
  EXPECT_FALSE(signer.relock_if_idle(signed_at + 4min, 5));

  EXPECT_TRUE(signer.relock_if_idle(signed_at + 5min, 5));
  EXPECT_FALSE(signer.view().unlocked);
  EXPECT_FALSE(signer.last_use());
  EXPECT_EQ(signer.sign_local("vey chat\nhi").error().why, LocalRefusal::Why::locked);
}

// A door thread signs while the window client's check runs: one of them wins each time, and a
// signature is either made with the key or refused as locked, never half of each.
TEST_F(Relock, RacesWithADoorThreadSigning) {
  ASSERT_TRUE(signer.unlock("pw"));
  std::thread door([this] {
    for (int i = 0; i < 200; ++i) {
      auto made = signer.sign_local("vey chat\n" + std::to_string(i));
      if (!made) {
        EXPECT_EQ(made.error().why, LocalRefusal::Why::locked);
      }
    }
  });
  bool relocked = false;
  for (int i = 0; i < 200 && !relocked; ++i) relocked = signer.relock_if_idle(Clock::now() + 10min, 5);
  door.join();
  EXPECT_TRUE(relocked);
  EXPECT_FALSE(signer.view().unlocked);
}

TEST_F(Relock, HugeDurationsDoNotOverflow) {
  ASSERT_TRUE(signer.unlock("pw"));
  EXPECT_FALSE(signer.relock_if_idle(*signer.last_use() + 1000h, UINT64_MAX));
  EXPECT_TRUE(signer.view().unlocked);
}

}  // namespace
}  // namespace vey::broker
