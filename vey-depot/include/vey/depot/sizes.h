#pragma once
// Byte counts as people read them, in every message that states a size.
#include <cstdint>
#include <string>

namespace vey::depot {

// "{n} B" below 1024, else one decimal with KB, MB, GB or TB.
std::string format_size(std::uint64_t bytes);

}  // namespace vey::depot
