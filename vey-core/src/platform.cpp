#include "vey/core/platform.h"

namespace vey {

std::string_view built_platform_tag() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "win-x86_64";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "mac-arm64";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "mac-x86_64";
#else
  // No build is published for other machines; "any" still matches platform-free builds.
  return "any";
#endif
}

}  // namespace vey
