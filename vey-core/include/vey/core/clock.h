#pragma once
// The wall clock, read in one place.
#include <cstdint>

namespace vey {

// Unix seconds now; 0 if the clock reads before 1970.
std::int64_t unix_now();

}  // namespace vey
