/*
 * Supplies the real clock behind PollClock: wall-clock Unix seconds, a steady monotonic instant
 * for timing waits, and a blocking thread sleep. system() hands out one shared function-local
 * instance.
 */
#include "vey/net/poll_clock.h"
#include "vey/core/clock.h"

#include <thread>

namespace vey::net {
namespace {

class SystemClock final : public PollClock {
 public:
  std::int64_t unix_seconds() const override { return unix_now(); }
  Instant monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

PollClock& PollClock::system() {
  static SystemClock clock;
  return clock;
}

}  // namespace vey::net
