/*
 * Tests the consent queue, which game threads block on, and the poll, which hands queued requests
 * to a prompt one at a time and returns how many it showed. Each game asks from a `std::async`
 * thread, and `wait_queued` fixes the queue order before polling. The fixture's signer points at a
 * sandbox keystore that was never created, so status lines read as "no account". Display cleaning
 * and status-line wording are checked as pure functions.
 */
#include "vey/broker/consent.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "vey/testing/sandbox.h"

namespace vey::broker {
namespace {

using namespace std::chrono_literals;

class Consent : public ::testing::Test {
 protected:
  vey::testing::Sandbox box;
  SignerState signer{box.path("keystore.json")};
  ConsentQueue queue;
  ScriptedConsent player;
  ConsentPoll poll{queue, signer, player};

  // Waits (without a fixed sleep) until `n` requests are queued.
  void wait_queued(std::size_t n) {
    while (queue.size() < n) std::this_thread::yield();
  }
};

TEST_F(Consent, PromptsComeOneAtATimeOldestFirst) {
  player.add(ConsentAnswer::allow(25));
  player.add(ConsentAnswer::refused());
  auto first = std::async(std::launch::async, [&] { return queue.ask("korvo", "trade", "vey trade\nx", "", 10s); });
  wait_queued(1);
  auto second = std::async(std::launch::async, [&] { return queue.ask("orbit", "chat", "vey chat\ny", "hi", 10s); });
  wait_queued(2);
  // One run shows both pending requests, oldest first, and returns the count shown.
  EXPECT_EQ(poll.run(), 2u);
  EXPECT_EQ(first.get(), ConsentAnswer::allow(25));
  EXPECT_EQ(second.get(), ConsentAnswer::refused());
  const auto shown = player.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].game, "korvo");
  EXPECT_EQ(shown[1].game, "orbit");
  EXPECT_EQ(shown[1].reason, "hi");
  // The sandbox has no keystore, so the prompt is told that allowing cannot sign.
  EXPECT_EQ(shown[1].status_line, "no account on this machine — allowing will not produce a signature");
}

// The window client's prompt runs a nested event loop, in which the poll timer fires again.
class NestedPrompt : public ConsentPrompt {
 public:
  // Holds a reference to a pointer so the poll can be wired in after both objects exist.
  explicit NestedPrompt(ConsentPoll*& poll) : poll_(poll) {}
  // Re-enters `run` from inside an open prompt; the nested call must show nothing and return 0.
  ConsentAnswer ask(const ConsentRequest&, const SignerView&) override {
    nested_shown = poll_->run();
    return ConsentAnswer::allow(1);
  }
  // Starts at 99, so a nested run that never happened cannot be mistaken for 0.
  std::size_t nested_shown = 99;

 private:
  ConsentPoll*& poll_;
};

TEST_F(Consent, APollInsideAnOpenPromptDoesNothing) {
  ConsentPoll* outer = nullptr;
  NestedPrompt prompt(outer);
  ConsentPoll nested_poll(queue, signer, prompt);
  outer = &nested_poll;
  auto first = std::async(std::launch::async, [&] { return queue.ask("korvo", "trade", "t", "", 10s); });
  wait_queued(1);
  auto second = std::async(std::launch::async, [&] { return queue.ask("korvo", "chat", "t", "", 10s); });
  wait_queued(2);
  // The outer run still shows both requests, and the nested call showed neither.
  EXPECT_EQ(nested_poll.run(), 2u);
  EXPECT_EQ(prompt.nested_shown, 0u);
  EXPECT_EQ(first.get(), ConsentAnswer::allow(1));
  EXPECT_EQ(second.get(), ConsentAnswer::allow(1));
}

TEST_F(Consent, ALapsedRequestIsSkippedUnseen) {
  player.add(ConsentAnswer::allow(1));
  // The 5 ms wait runs out first, so the game gets a refusal while its request stays in the queue,
  // marked lapsed.
  EXPECT_EQ(queue.ask("korvo", "trade", "vey trade\nx", "", 5ms), ConsentAnswer::refused());
  EXPECT_EQ(queue.size(), 1u);  // still queued, marked lapsed
  // The poll drops the lapsed request without showing it, which empties the queue.
  EXPECT_EQ(poll.run(), 0u);
  EXPECT_TRUE(player.shown().empty());
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(Consent, AnAnswerNobodyWaitsForGoesNowhere) {
  // The game disconnected but did not lapse: it is still asked, and its answer is dropped.
  std::shared_ptr<ConsentRequest> orphan;
  {
    auto asking = std::async(std::launch::async, [&] { return queue.ask("korvo", "trade", "t", "", 10s); });
    wait_queued(1);
    // Taking the request directly keeps it alive through the shared_ptr after the asking thread
    // returns.
    orphan = queue.take();
    orphan->reply.send(ConsentAnswer::allow(1));
    EXPECT_EQ(asking.get(), ConsentAnswer::allow(1));
  }
  orphan->reply.send(ConsentAnswer::allow(100));  // a second answer into the one slot is ignored
  // Waiting until now returns the answer already in the slot, which is still the first one.
  EXPECT_EQ(orphan->reply.wait_until(std::chrono::steady_clock::now()), ConsentAnswer::allow(1));
}

TEST_F(Consent, AClosedQueueRefusesEveryone) {
  auto waiting = std::async(std::launch::async, [&] { return queue.ask("korvo", "trade", "t", "", 60s); });
  wait_queued(1);
  // Closing refuses the thread already waiting, and every later ask is refused without being
  // queued.
  queue.close();
  EXPECT_EQ(waiting.get(), ConsentAnswer::refused());
  EXPECT_EQ(queue.ask("korvo", "trade", "t", "", 60s), ConsentAnswer::refused());
  EXPECT_EQ(queue.size(), 0u);
}

// Control and layout characters become spaces, runs of spaces collapse, and the ends are trimmed.
// Text is cut at 120 characters plus "…", counted as characters rather than bytes: 119 x plus one
// é make 120, so the second é is the one cut.
TEST(ConsentDisplay, CleansWhatTheGameWrote) {
  const std::string x119(119, 'x');
  const std::string x120(120, 'x');
  const std::string x121(121, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a\tb\n\nc\x7f"
       "d",
       "a b c d"},
      {"  lots   of   space  ", "lots of space"},
      {"c1\xc2\x85here", "c1 here"},
      // Reordering and line-breaking characters would let a game's name or reason read differently.
      {"give\u202eLIVE\u202c to\u2028\u200fme", "give LIVE to me"},
      {"\x1b[31mred", "[31mred"},
      {x120, x120},
      {x121, x120 + "…"},
      {x119 + "éé", x119 + "é…"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(consent_display_text(in), out) << in;
}

// An unusable signer is described as having no account, even when its view carries an address.
TEST(ConsentStatus, SaysWhatAllowingWillDo) {
  EXPECT_EQ(consent_status_line({}), "no account on this machine — allowing will not produce a signature");
  EXPECT_EQ(consent_status_line({.usable = true, .keystore_exists = true, .address = "0xA", .unlocked = false}),
            "the account is locked — allowing will not produce a signature until you unlock it in "
            "Signing");
  EXPECT_EQ(consent_status_line({.usable = true, .keystore_exists = true, .address = "0xA", .unlocked = true}),
            "signs as 0xA");
  EXPECT_EQ(consent_status_line({.usable = false, .keystore_exists = true, .address = "0xA", .unlocked = true}),
            "no account on this machine — allowing will not produce a signature");
}

}  // namespace
}  // namespace vey::broker
