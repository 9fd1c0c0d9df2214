#pragma once
#include <string_view>

namespace vey::net {

// Orders version texts: negative when a < b, zero when equal, positive when a > b.
// "0.6.10" > "0.6.9"; "0.6.1" > "0.6.1-rc1".
int compare_versions(std::string_view a, std::string_view b);

}  // namespace vey::net
