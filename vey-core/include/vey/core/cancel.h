#pragma once
// A flag one thread raises and others read to stop long work early: transfers, installs,
// verifies. Raising it is final for the piece of work that was handed the token.
#include <atomic>

namespace vey {

class CancelToken {
 public:
  void cancel() { raised_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};

// The words a cancelled operation fails with.
inline constexpr const char* kCancelledText = "cancelled";

}  // namespace vey
