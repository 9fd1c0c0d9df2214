#pragma once
// The settings every command receives, computed once before dispatch.
#include <filesystem>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/core/platform.h"
#include "vey/launcher/args.h"

namespace vey::launcher {

struct Settings {
  std::filesystem::path install_root;
  std::string platform;
  std::string origin;  // no trailing "/"
  std::filesystem::path state_dir;
  bool allow_insecure = false;
  bool json = false;
};

// The origin used when --host is not given (a build-time setting).
std::string_view default_origin();

Settings compute_settings(const ParsedArgs& args, const Environment& env);

}  // namespace vey::launcher
