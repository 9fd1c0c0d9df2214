/*
 * Returns the current system time as whole seconds since the Unix epoch, clamping any time before
 * the epoch to zero.
 */
#include "vey/core/clock.h"

#include <chrono>

namespace vey {

std::int64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace vey
