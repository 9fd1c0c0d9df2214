#pragma once
// The wall clock, read in one place.
#include <time.h>

#include <cstdint>

namespace vey {

// Unix seconds now; 0 if the clock reads before 1970.
std::int64_t unix_now();

// A time stat reports (st_mtim, st_ctim) as nanoseconds since 1970.
constexpr std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace vey
