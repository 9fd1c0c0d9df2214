/*
 * Resolves the XDG base directories: the variable if it is set and non-empty, else the standard
 * path under HOME, else the current directory.
 */
#include "vey/core/paths.h"

namespace vey {
namespace {

std::filesystem::path xdg_home(const Environment& env, const char* variable, const char* below_home) {
  if (auto v = env.get_non_empty(variable)) return *v;
  // An empty HOME is skipped like an unset one.
  if (auto home = env.get_non_empty("HOME")) return std::filesystem::path(*home) / below_home;
  return ".";
}

}  // namespace

std::filesystem::path data_home(const Environment& env) {
  return xdg_home(env, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path state_home(const Environment& env) {
  return xdg_home(env, "XDG_STATE_HOME", ".local/state");
}

std::filesystem::path config_home(const Environment& env) {
  return xdg_home(env, "XDG_CONFIG_HOME", ".config");
}

}  // namespace vey
