/*
 * Turns parsed flags and the environment into Settings. Each value comes from its flag when given,
 * and otherwise from the environment or a built-in default.
 */
#include "vey/launcher/settings.h"

#include "vey/core/paths.h"
#include "vey/core/platform.h"
#include "vey/depot/install_layout.h"
#include "vey/net/url.h"

namespace vey::launcher {

std::string_view default_origin() {
  return VEY_DEFAULT_ORIGIN;
}

Settings compute_settings(const ParsedArgs& args, const Environment& env) {
  Settings s;
  if (auto games = args.value("--games")) {
    s.install_root = *games;
  } else {
    s.install_root = depot::default_install_root(env);
  }
  s.platform = args.value("--platform").value_or(std::string(built_platform_tag()));
  s.origin = net::without_trailing_slashes(args.value("--host").value_or(std::string(default_origin())));
  // An empty VEY_STATE counts as unset and falls back to the state home plus "vey".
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
