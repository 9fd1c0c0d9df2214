#pragma once
// Time for the waiting loops (pairing claim, relayed asks, the sign-in watch), behind a seam so
// tests run those loops without sleeping and the program keeps its real pace.
#include <chrono>
#include <cstdint>

namespace vey::net {

class PollClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~PollClock() = default;
  // Wall clock, Unix seconds: expiries are stored that way.
  virtual std::int64_t unix_seconds() const = 0;
  // Monotonic: time limits of the loops are measured with it.
  virtual Instant monotonic() const = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;

  // The real clocks and a real sleep.
  static PollClock& system();
};

}  // namespace vey::net
