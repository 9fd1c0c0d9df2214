#pragma once
#include <string_view>

namespace vey {

// The platform tag of the machine this program was built for, as manifests name builds
// ("linux-x86_64"); "any" on machines no build is published for.
std::string_view built_platform_tag();

}  // namespace vey
