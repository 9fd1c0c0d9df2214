/*
 * Checks compare_versions in both argument orders, reducing each result to its sign. Numeric parts
 * compare by value despite leading zeros or more than 64 bits. A release beats its rc, a missing
 * part sorts first, and a trailing letter ranks higher.
 */
#include <array>

#include <gtest/gtest.h>

#include "vey/net/version.h"

namespace vey::net {
namespace {

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const std::array cases{
      Case{"0.6.10", "0.6.9", 1}, Case{"0.6.1", "0.6.1-rc1", 1},
      Case{"0.6.1", "0.6.1", 0},  Case{"0.6.1-rc1", "0.6.1-rc2", -1},
      Case{"0.6", "0.6.1", -1},   Case{"0.6.1a", "0.6.1", 1},
      Case{"1.a", "1.0", 1},      Case{"0.7.0", "0.6.99", 1},
      Case{"010", "10", 0},       Case{"99999999999999999999999", "1", 1},
  };
  for (const auto& [a, b, sign] : cases) {
    int c = compare_versions(a, b);
    EXPECT_EQ((c > 0) - (c < 0), sign) << a << " vs " << b;
    int r = compare_versions(b, a);
    EXPECT_EQ((r > 0) - (r < 0), -sign) << b << " vs " << a;
  }
}

}  // namespace
}  // namespace vey::net
