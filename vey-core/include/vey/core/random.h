#pragma once
// Randomness from the operating system's entropy source.
#include <cstddef>
#include <string>

#include "vey/core/result.h"

namespace vey {

// `n` bytes from getentropy.
Result<std::string> random_bytes(std::size_t n);
// `n` characters drawn uniformly from A-Z, a-z and 0-9.
Result<std::string> random_alnum(std::size_t n);

}  // namespace vey
