#pragma once
// From an installed build's receipt to the process to start. The receipt came from a depot we do
// not control, so nothing in it may point outside the build directory or load foreign code into
// the game through the environment.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/result.h"
#include "vey/depot/receipt.h"

namespace vey::depot {

// Names a depot may never set: each would let it run or load code from outside the build.
inline constexpr std::string_view kDeniedEnvNames[] = {"LD_PRELOAD",        "LD_AUDIT",       "DYLD_INSERT_LIBRARIES",
                                                       "DYLD_LIBRARY_PATH", "PATH",           "PYTHONPATH",
                                                       "GTK_MODULES",       "GIO_MODULE_DIR", "XDG_DATA_DIRS"};

struct LaunchSpec {
  std::filesystem::path program;  // absolute, inside the build directory
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;  // set on top of the launcher's own environment
};

// Values for {server}, {wallet}, {host} and {servers}; {build_dir} is always the build's own.
using PlaceholderValues = std::map<std::string, std::string>;

// Checks the receipt and builds the launch spec, refusing with the first problem found: no receipt, an
// exec that is not one of the build's files or not an executable regular file, a cwd or library
// path outside the build, an unknown placeholder, a malformed or denied environment name.
Result<LaunchSpec> prepare_launch(const InstalledBuild& build, const PlaceholderValues& values);

}  // namespace vey::depot
