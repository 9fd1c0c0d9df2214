#pragma once
// Per-user directories after the XDG base-directory rules.
#include <filesystem>

#include "vey/core/env.h"

namespace vey {

// XDG_DATA_HOME if set and non-empty; else $HOME/.local/share if HOME is set and non-empty;
// else "." (the current directory).
std::filesystem::path data_home(const Environment& env);
// XDG_STATE_HOME, else $HOME/.local/state, else ".".
std::filesystem::path state_home(const Environment& env);
// XDG_CONFIG_HOME, else $HOME/.config, else ".".
std::filesystem::path config_home(const Environment& env);

}  // namespace vey
