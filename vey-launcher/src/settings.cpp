#include "vey/launcher/settings.h"

#include "vey/core/paths.h"

namespace vey::launcher {

std::string_view built_platform_tag() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "win-x86_64";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "mac-arm64";
#elif defined(__APPLE__) && defined(__x86_64__)
  return "mac-x86_64";
#else
  // No build is published for other machines; "any" still matches platform-free builds.
  return "any";
#endif
}

std::string_view default_origin() { return VEY_DEFAULT_ORIGIN; }

Settings compute_settings(const ParsedArgs& args, const Environment& env) {
  Settings s;
  if (auto games = args.value("--games")) {
    s.install_root = *games;
  } else if (auto v = env.get_non_empty("VEY_GAMES")) {
    s.install_root = *v;
  } else {
    s.install_root = data_home(env) / "vey/games";
  }
  s.platform = args.value("--platform").value_or(std::string(built_platform_tag()));
  s.origin = args.value("--host").value_or(std::string(default_origin()));
  while (!s.origin.empty() && s.origin.back() == '/') s.origin.pop_back();
  if (auto v = env.get_non_empty("VEY_STATE")) {
    s.state_dir = *v;
  } else {
    s.state_dir = state_home(env) / "vey";
  }
  s.allow_insecure = args.has("--allow-insecure");
  s.json = args.has("--json");
  return s;
}

}  // namespace vey::launcher
