#pragma once
// Where the door's socket lives. Games apply the same rules to find it, so the order is fixed.
#include <filesystem>

#include "vey/core/env.h"
#include "vey/core/result.h"

namespace vey::broker {

// The first that applies: VEY_LAUNCHER_SOCKET as given; $XDG_RUNTIME_DIR/vey/launcher.sock when
// that names an existing directory; $HOME/.cache/vey/launcher/launcher.sock; ./vey-launcher.sock.
std::filesystem::path door_socket_path(const Environment& env);

// The longest path a Unix-domain socket address can hold, without its terminating NUL.
inline constexpr std::size_t kMaxSocketPath = 103;

// Why `path` can never be a socket address, whatever is on disk: empty, holding a NUL, or too
// long. The same environment always gives the same path, so a restart cannot mend these.
Result<void> check_socket_path(const std::filesystem::path& path);

}  // namespace vey::broker
