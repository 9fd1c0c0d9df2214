/*
 * Connection threads hand consent questions to a poller thread and wait for the answer.
 * ConsentQueue::ask queues a shared ConsentRequest and blocks on its ReplySlot until an answer,
 * the deadline or a close. ConsentPoll::run, driven by ConsentPoller's thread, takes requests in
 * order, shows each through a ConsentPrompt and sends the answer into the slot. A request whose
 * asker gave up is marked lapsed so it is never shown. Helpers turn game-supplied text into one
 * short printable line and describe the signer for the prompt.
 */
#include "vey/broker/consent.h"

#include "vey/core/terminal_text.h"
#include "vey/core/unicode.h"

namespace vey::broker {

// The first answer sticks: a second send, or one after close, is dropped, so a settled or closed
// slot never changes.
void ReplySlot::send(ConsentAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    if (answer_ || closed_) return;
    answer_ = answer;
  }
  ready_.notify_all();
}

void ReplySlot::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Returns none on timeout or on a close that came before any answer; an answer sent before the
// close is still returned.
std::optional<ConsentAnswer> ReplySlot::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [&] { return answer_.has_value() || closed_; });
  return answer_;
}

// Every path that gets no real answer, whether the queue is closed or the wait runs out, comes
// back as a refusal, so silence never counts as consent.
ConsentAnswer ConsentQueue::ask(std::string game, std::string family, std::string text, std::string reason,
                                std::chrono::milliseconds wait) {
  auto request = std::make_shared<ConsentRequest>();
  request->game = std::move(game);
  request->family = std::move(family);
  request->text = std::move(text);
  request->reason = std::move(reason);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  {
    std::lock_guard lock(mutex_);
    // After close nothing is queued, so ask returns at once instead of waiting out its deadline.
    if (closed_) return ConsentAnswer::refused();
    queue_.push_back(request);
  }
  auto answer = request->reply.wait_until(deadline);
  if (!answer) {
    // Lets ConsentPoll skip it; if its prompt is already showing, the answer lands in a slot
    // nobody reads.
    request->lapsed.store(true);
    return ConsentAnswer::refused();
  }
  return *answer;
}

std::shared_ptr<ConsentRequest> ConsentQueue::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  auto front = std::move(queue_.front());
  queue_.pop_front();
  return front;
}

std::size_t ConsentQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The queue is swapped out under the lock and the slots are closed outside it; each waiting ask
// wakes with no answer and returns a refusal.
void ConsentQueue::close() {
  std::deque<std::shared_ptr<ConsentRequest>> pending;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending.swap(queue_);
  }
  for (auto& request : pending) request->reply.close();
}

std::string consent_status_line(const SignerView& signer) {
  if (!signer.usable || !signer.keystore_exists || !signer.address) {
    return "no account on this machine — allowing will not produce a signature";
  }
  if (!signer.unlocked) {
    return "the account is locked — allowing will not produce a signature until you unlock it in "
           "Signing";
  }
  return "signs as " + *signer.address;
}

// Text that is not UTF-8 is sanitized and decoded again, and becomes empty if that also fails.
// Runs of controls and spaces become one space, leading and trailing ones dropped: "  a\n\tb "
// gives "a b".
std::string consent_display_text(std::string_view text) {
  auto decoded = decode_utf8(text);
  if (!decoded) decoded = decode_utf8(sanitize_line(text));
  std::u32string cleaned;
  for (char32_t c : decoded.value_or(std::vector<char32_t>{})) {
    const bool space = is_control_character(c) || c == U' ';
    if (space) {
      if (!cleaned.empty() && cleaned.back() != U' ') cleaned.push_back(U' ');
    } else {
      cleaned.push_back(c);
    }
  }
  if (!cleaned.empty() && cleaned.back() == U' ') cleaned.pop_back();
  std::string out;
  // The cut counts code points, not bytes: 130 of them keep 120 and get "…".
  const std::size_t keep = cleaned.size() > 120 ? 120 : cleaned.size();
  for (std::size_t i = 0; i < keep; ++i) append_utf8(out, cleaned[i]);
  if (cleaned.size() > 120) out += "…";
  return out;
}

std::size_t ConsentPoll::run() {
  // A run started while another is still inside returns 0 at once, so one prompt shows at a time.
  if (inside_.exchange(true)) return 0;
  std::size_t shown = 0;
  while (auto request = queue_.take()) {
    if (request->lapsed.load()) continue;
    // Read per request, so the status line matches the signer as the prompt appears.
    const SignerView signer = signer_.view();
    const ConsentAnswer answer = prompt_.ask(*request, signer);
    ++shown;
    request->reply.send(answer);
  }
  inside_.store(false);
  return shown;
}

ScriptedConsent::ScriptedConsent(std::vector<ConsentAnswer> answers) : answers_(answers.begin(), answers.end()) {}

void ScriptedConsent::add(ConsentAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

// Every prompt is recorded, even one refused because the script ran out.
ConsentAnswer ScriptedConsent::ask(const ConsentRequest& request, const SignerView& signer) {
  std::lock_guard lock(mutex_);
  shown_.push_back({request.game, request.family, request.text, request.reason, consent_status_line(signer)});
  if (answers_.empty()) return ConsentAnswer::refused();
  const ConsentAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<ScriptedConsent::Shown> ScriptedConsent::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

ConsentPoller::ConsentPoller(ConsentQueue& queue, SignerState& signer, ConsentPrompt& prompt,
                             std::chrono::milliseconds interval)
    : poll_(queue, signer, prompt), interval_(interval) {
  // The mutex is dropped during run so the destructor can set stop_; the timed wait ends early
  // when it does.
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      poll_.run();
      lock.lock();
      wake_.wait_for(lock, interval_, [this] { return stop_; });
    }
  });
}

// The join waits for a run in progress, including any prompt it is showing.
ConsentPoller::~ConsentPoller() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace vey::broker
