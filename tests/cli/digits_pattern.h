#pragma once
// Output checks where only numbers vary (pids, seconds): "#" in the pattern stands for one or
// more decimal digits, everything else must match exactly. The digits matched are returned in
// order, or none when the text does not match.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vey::testing {

inline std::optional<std::vector<std::string>> match_digits(std::string_view text, std::string_view pattern) {
  std::vector<std::string> numbers;
  std::size_t t = 0;
  for (char p : pattern) {
    if (p != '#') {
      if (t >= text.size() || text[t] != p) return std::nullopt;
      ++t;
      continue;
    }
    std::size_t start = t;
    while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
    if (t == start) return std::nullopt;
    numbers.emplace_back(text.substr(start, t - start));
  }
  if (t != text.size()) return std::nullopt;
  return numbers;
}

}  // namespace vey::testing
