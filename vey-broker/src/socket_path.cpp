#include "vey/broker/socket_path.h"

#include <system_error>

namespace vey::broker {

std::filesystem::path door_socket_path(const Environment& env) {
  if (auto explicit_path = env.get_non_empty("VEY_LAUNCHER_SOCKET")) return *explicit_path;
  if (auto runtime = env.get_non_empty("XDG_RUNTIME_DIR")) {
    std::error_code ec;
    if (std::filesystem::is_directory(*runtime, ec)) {
      return std::filesystem::path(*runtime + "/vey/launcher.sock");
    }
  }
  if (auto home = env.get_non_empty("HOME")) {
    return std::filesystem::path(*home + "/.cache/vey/launcher/launcher.sock");
  }
  return "./vey-launcher.sock";
}

}  // namespace vey::broker
