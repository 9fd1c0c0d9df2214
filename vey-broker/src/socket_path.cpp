/*
 * Checks a socket path against basic limits and picks the door's default socket location from the
 * environment. An explicit `VEY_LAUNCHER_SOCKET` wins; otherwise the path goes under the runtime
 * directory, then under HOME's cache, then into the working directory.
 */
#include "vey/broker/socket_path.h"

#include <string>
#include <system_error>

namespace vey::broker {

Result<void> check_socket_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return fail("the door has no socket path");
  // An embedded NUL would cut the path short at the OS boundary, so it is rejected outright.
  if (text.find('\0') != std::string::npos) return fail("the socket path contains a NUL byte");
  if (text.size() > kMaxSocketPath) {
    return fail(text + ": a socket path is at most " + std::to_string(kMaxSocketPath) + " bytes, and this one is " +
                std::to_string(text.size()));
  }
  return {};
}

std::filesystem::path door_socket_path(const Environment& env) {
  if (auto explicit_path = env.get_non_empty("VEY_LAUNCHER_SOCKET")) return *explicit_path;
  if (auto runtime = env.get_non_empty("XDG_RUNTIME_DIR")) {
    std::error_code ec;
    // The error_code overload keeps a failed check from throwing; it simply falls through to HOME.
    if (std::filesystem::is_directory(*runtime, ec)) {
      return std::filesystem::path(*runtime + "/vey/launcher.sock");
    }
  }
  if (auto home = env.get_non_empty("HOME")) {
    return std::filesystem::path(*home + "/.cache/vey/launcher/launcher.sock");
  }
  // The last resort is a relative path, resolved against whatever the working directory is.
  return "./vey-launcher.sock";
}

}  // namespace vey::broker
