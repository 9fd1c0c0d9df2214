#pragma once
// The manual pages of the game developers' tools, from each tool's own flag table.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vey::docgen {

// (file name, page) for vey-pack.1, vey-dev-door.1, vey-dev-origin.1 and vey-dev-relay.1.
std::vector<std::pair<std::string, std::string>> tool_manuals(std::string_view version);

}  // namespace vey::docgen
