/*
 * Formats a byte count in powers of 1024: plain bytes below 1024, whole kilobytes below 1 MiB
 * (1536 gives "1 KB"), else megabytes to one decimal (1572864 gives "1.5 MB").
 */
#include "vey/ui/size_text.h"

#include <cstdio>

namespace vey::ui {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  char text[48];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace vey::ui
