#pragma once
// HTTP headers as the test servers received them, in order, names as sent.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vey/core/text.h"

namespace vey::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (ASCII case ignored).
inline std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace vey::testing
