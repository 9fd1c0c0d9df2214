#pragma once
// Consent: a door thread that needs the player's yes queues a request and waits on a one-slot
// reply; whoever draws the prompt (the window client's timer, or a headless host's poller) takes
// requests off the queue oldest first and answers them one at a time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vey/broker/signer_state.h"

namespace vey::broker {

inline constexpr std::chrono::seconds kConsentWait{300};

// Refused is (false, 0); an allowance is (true, N) with N being 1, 25 or 100.
struct ConsentAnswer {
  bool allowed = false;
  std::uint32_t count = 0;

  static ConsentAnswer refused() { return {}; }
  static ConsentAnswer allow(std::uint32_t n) { return {true, n}; }
  bool operator==(const ConsentAnswer&) const = default;
};

// One slot, one sender, one receiver. A value sent after the receiver gave up goes nowhere.
class ReplySlot {
 public:
  void send(ConsentAnswer answer);
  // The sender will never answer (the queue closed).
  void close();
  // The answer, or none when `deadline` passed or the slot closed without one.
  std::optional<ConsentAnswer> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<ConsentAnswer> answer_;
  bool closed_ = false;
};

struct ConsentRequest {
  std::string game;
  std::string family;
  std::string text;
  std::string reason;  // the game's `why`, possibly empty
  ReplySlot reply;
  std::atomic<bool> lapsed{false};  // set by the asking thread when it stops waiting
};

class ConsentQueue {
 public:
  // Queues a request and waits for its answer for at most `wait`. A wait that runs out marks the
  // request lapsed (the prompt skips it unseen) and counts as refused, as does a closed queue.
  ConsentAnswer ask(std::string game, std::string family, std::string text, std::string reason,
                    std::chrono::milliseconds wait = kConsentWait);

  // The oldest request still queued, or none.
  std::shared_ptr<ConsentRequest> take();
  std::size_t size() const;

  // Refuses everything queued and every later ask (the door is closing).
  void close();

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<ConsentRequest>> queue_;  // REQUIRES: mutex_
  bool closed_ = false;                                // REQUIRES: mutex_
};

// Draws the prompt and returns the player's answer. The window client shows a modal window here;
// closing it without a choice is a refusal.
class ConsentPrompt {
 public:
  virtual ~ConsentPrompt() = default;
  virtual ConsentAnswer ask(const ConsentRequest& request, const SignerView& signer) = 0;
};

// What the prompt says about the account below the request.
std::string consent_status_line(const SignerView& signer);

// A display string for the prompt: control characters (below 32, and 127 to 159) become spaces,
// runs of white space become one space, and past 120 characters the text is cut to 120 and "…".
std::string consent_display_text(std::string_view text);

// One poll: shows every queued request, oldest first, skipping those whose game stopped waiting,
// and sends each answer back. A poll that finds another still inside its prompt does nothing.
class ConsentPoll {
 public:
  ConsentPoll(ConsentQueue& queue, SignerState& signer, ConsentPrompt& prompt)
      : queue_(queue), signer_(signer), prompt_(prompt) {}
  // The number of requests shown.
  std::size_t run();

 private:
  ConsentQueue& queue_;
  SignerState& signer_;
  ConsentPrompt& prompt_;
  std::atomic<bool> inside_{false};
};

// Answers from a script, for tests and for a host with no one to ask: each prompt takes the next
// answer (refused once the script runs out) and is remembered.
class ScriptedConsent : public ConsentPrompt {
 public:
  struct Shown {
    std::string game;
    std::string family;
    std::string text;
    std::string reason;
    std::string status_line;
  };

  explicit ScriptedConsent(std::vector<ConsentAnswer> answers = {});
  void add(ConsentAnswer answer);
  ConsentAnswer ask(const ConsentRequest& request, const SignerView& signer) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ConsentAnswer> answers_;
  std::vector<Shown> shown_;
};

// Runs a ConsentPoll every `interval` on a thread of its own until destroyed: the stand-in for
// the window client's timer where there is no window.
class ConsentPoller {
 public:
  ConsentPoller(ConsentQueue& queue, SignerState& signer, ConsentPrompt& prompt,
                std::chrono::milliseconds interval = std::chrono::milliseconds(150));
  ~ConsentPoller();
  ConsentPoller(const ConsentPoller&) = delete;
  ConsentPoller& operator=(const ConsentPoller&) = delete;

 private:
  ConsentPoll poll_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vey::broker
