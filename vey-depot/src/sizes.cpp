/*
 * Formats a byte count with binary (1024) units for display.
 */
#include "vey/depot/sizes.h"

#include <cstdio>
#include <iterator>

namespace vey::depot {

// 1536 gives "1.5 KB". Values of 1024 TB and above stay in TB, and 1048575 prints as "1024.0 KB"
// because the unit is chosen before rounding.
std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace vey::depot
