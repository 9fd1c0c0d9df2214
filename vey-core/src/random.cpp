/*
 * Produces random bytes from getentropy and strings of letters and digits. The strings are drawn
 * without bias by rejecting bytes at or above 248, the largest multiple of 62 that fits in a byte.
 */
#include "vey/core/random.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vey/core/files.h"

namespace vey {

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    std::size_t chunk = std::min<std::size_t>(256, n - done);  // getentropy's limit
    // Any failure aborts the whole request, and no partial bytes are returned.
    if (getentropy(out.data() + done, chunk) != 0) {
      return fail("could not read the system's entropy source: " + errno_text(errno));
    }
    done += chunk;
  }
  return out;
}

Result<std::string> random_alnum(std::size_t n) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // Each round draws n fresh bytes and drops the rejected ones, so rounds repeat until n
    // characters are kept. An n of 0 skips the loop and returns an empty string.
    auto bytes = random_bytes(n);
    if (!bytes) return fail(bytes.error());
    for (unsigned char b : *bytes) {
      // 62 * 4 = 248: reject the top bytes so every character is equally likely.
      if (b >= 248) continue;
      out.push_back(kAlphabet[b % 62]);
      if (out.size() == n) break;
    }
  }
  return out;
}

}  // namespace vey
