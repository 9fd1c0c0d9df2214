#pragma once
// Where the door's socket lives. Games apply the same rules to find it, so the order is fixed.
#include <filesystem>

#include "vey/core/env.h"

namespace vey::broker {

// The first that applies: VEY_LAUNCHER_SOCKET as given; $XDG_RUNTIME_DIR/vey/launcher.sock when
// that names an existing directory; $HOME/.cache/vey/launcher/launcher.sock; ./vey-launcher.sock.
std::filesystem::path door_socket_path(const Environment& env);

// The longest path a Unix-domain socket address can hold, without its terminating NUL.
inline constexpr std::size_t kMaxSocketPath = 103;

}  // namespace vey::broker
