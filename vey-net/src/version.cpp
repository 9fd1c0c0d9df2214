#include "vey/net/version.h"

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace vey::net {
namespace {

struct Run {
  bool digits;
  std::string_view text;
};

std::vector<Run> runs(std::string_view s) {
  std::vector<Run> out;
  std::size_t i = 0;
  while (i < s.size()) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    std::size_t j = i;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') == digit)) ++j;
    out.push_back({digit, s.substr(i, j - i)});
    i = j;
  }
  return out;
}

// Compares two digit runs by numeric value without overflowing on long runs.
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_runs(std::string_view a, std::string_view b) {
  auto ra = runs(a);
  auto rb = runs(b);
  for (std::size_t i = 0; i < ra.size() && i < rb.size(); ++i) {
    const Run& x = ra[i];
    const Run& y = rb[i];
    int c;
    if (x.digits && y.digits) {
      c = compare_numbers(x.text, y.text);
    } else if (x.digits != y.digits) {
      c = x.digits ? 1 : -1;  // any non-digit run is less than any digit run
    } else {
      int raw = x.text.compare(y.text);
      c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  if (ra.size() == rb.size()) return 0;
  return ra.size() < rb.size() ? -1 : 1;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto split = [](std::string_view v) {
    auto dash = v.find('-');
    if (dash == std::string_view::npos) return std::pair{v, std::optional<std::string_view>{}};
    return std::pair{v.substr(0, dash), std::optional<std::string_view>{v.substr(dash + 1)}};
  };
  auto [ra, pa] = split(a);
  auto [rb, pb] = split(b);
  if (int c = compare_runs(ra, rb); c != 0) return c;
  if (!pa && !pb) return 0;
  if (!pa) return 1;  // a release is newer than any of its pre-releases
  if (!pb) return -1;
  return compare_runs(*pa, *pb);
}

}  // namespace vey::net
