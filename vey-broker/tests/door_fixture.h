#pragma once
// One door context over a sandbox: a keystore and pairing file of its own, a fake origin, a clock
// that stands still, a scripted player and a recording opener.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vey/broker/consent.h"
#include "vey/broker/door_context.h"
#include "vey/core/text.h"
#include "vey/net/pairing.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/keystore.h"
#include "vey/vault/private_key.h"

namespace vey::broker::testing {

// web3's documented example key, so signatures can be checked against a known address.
inline constexpr std::string_view kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
inline constexpr std::string_view kAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
inline constexpr std::string_view kPairedAddress = "0x00000000000000000000000000000000000000Aa";
inline constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14T22:13:20Z

// Wall time stands still; sleeping only moves the monotonic clock. Safe from many threads.
class StillClock final : public net::PollClock {
 public:
  std::int64_t unix_seconds() const override { return kNow; }
  Instant monotonic() const override { return Instant{} + std::chrono::milliseconds(elapsed_ms.load()); }
  void sleep(std::chrono::milliseconds d) override { elapsed_ms += d.count(); }
  std::atomic<std::int64_t> elapsed_ms{0};
};

class DoorFixture : public ::testing::Test {
 protected:
  vey::testing::Sandbox box;
  std::string keystore = box.path("config/vey/keystore.json").string();
  std::string pairing_file = box.path("config/vey/pairing.json").string();
  vey::testing::FakeOrigin origin;
  StillClock clock;
  std::shared_ptr<SignerState> signer = std::make_shared<SignerState>(keystore);
  std::shared_ptr<DoorContext> context = make_context();
  ScriptedConsent player;
  std::optional<ConsentPoller> poller;

  std::mutex mutex;
  std::vector<std::string> opened;   // REQUIRES: mutex
  std::vector<std::string> reports;  // REQUIRES: mutex

  std::shared_ptr<DoorContext> make_context() {
    auto made = std::make_shared<DoorContext>(
        origin.base(), signer, Environment::fixed({{"VEY_KEYSTORE", keystore}, {"VEY_PAIRING", pairing_file}}));
    made->clock = &clock;
    made->ask_timing = net::AskTiming{std::chrono::milliseconds(10), std::chrono::seconds(180)};
    made->agent_limits = net::AgentLimits{5, 2};
    made->open_url = [this](const std::string& url) -> Status {
      std::lock_guard lock(mutex);
      opened.push_back(url);
      return {};
    };
    made->report = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      reports.emplace_back(line);
    };
    made->export_path = [](const std::string&) {};
    return made;
  }

  // The player answers from `answers`, polled often so tests do not wait long.
  void player_answers(std::vector<ConsentAnswer> answers) {
    for (const ConsentAnswer& a : answers) player.add(a);
    if (!poller) poller.emplace(context->consent, *signer, player, std::chrono::milliseconds(2));
  }

  void make_account(bool unlocked) {
    auto key = vault::PrivateKey::from_bytes(hex_decode(kKeyHex).value());
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(vault::create_keystore(keystore, "pw", *key, vault::ScryptCost{2, 8, 1}).has_value());
    signer->adopt(vault::LocalAccount::open(keystore));
    if (unlocked) {
      ASSERT_TRUE(signer->unlock("pw").has_value());
    }
  }

  void make_pairing(std::uint64_t expires = kNow + 3600) {
    ASSERT_TRUE(
        net::save_pairing(pairing_file, {origin.base(), "CODE2345", "sec", std::string(kPairedAddress), expires}));
  }

  std::vector<std::string> recorded_reports() {
    std::lock_guard lock(mutex);
    return reports;
  }
  std::vector<std::string> recorded_opens() {
    std::lock_guard lock(mutex);
    return opened;
  }
};

}  // namespace vey::broker::testing
