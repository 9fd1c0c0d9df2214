#pragma once
// Start-up facts read from the environment, and the newer-client check.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/net/origin_client.h"

namespace vey::ui {

struct StartupSettings {
  std::string host;  // exactly as given in VEY_HOST, else the built-in default
  std::filesystem::path install_root;
  std::filesystem::path state_dir;  // VEY_STATE, else {state home}/vey, as for vey
  std::filesystem::path keystore;
  bool has_keystore = false;
  std::optional<std::string> address;  // the keystore's address, when it is 20 bytes of hex
};

StartupSettings read_startup(const Environment& env, std::string_view default_origin);

// The published client version when it is newer than ours; none on any failure.
std::optional<std::string> newer_client(const std::string& host, net::OriginClient& client);

}  // namespace vey::ui
