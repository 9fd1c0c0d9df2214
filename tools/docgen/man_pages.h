#pragma once
// The manual pages vey(1) and vey-gui(1), in man(7) macros.
#include <string>
#include <string_view>

namespace vey::docgen {

std::string vey_manual(std::string_view version);
std::string gui_manual(std::string_view version);

}  // namespace vey::docgen
