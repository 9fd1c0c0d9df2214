#pragma once
// The one wording for a request that got no answer, so a reader can always tell "the other side
// said no" from "nothing came back".
#include <string>
#include <string_view>

namespace vey::net {

// "could not reach {what} — {why}".
std::string could_not_reach(std::string_view what, std::string_view why);

}  // namespace vey::net
