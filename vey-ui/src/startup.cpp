/*
 * Reads the launch settings from the environment and asks the origin whether a newer client is
 * published. read_startup takes the origin, the install root, the state directory and the keystore
 * path, and reads the account address from the keystore when that file exists. newer_client
 * fetches host + "/api/launcher" and returns the published client version only when it compares
 * above this build's own.
 */
#include "vey/ui/startup.h"

#include <system_error>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/paths.h"
#include "vey/core/text.h"
#include "vey/depot/install_layout.h"
#include "vey/net/version.h"
#include "vey/vault/keystore.h"

namespace vey::ui {

StartupSettings read_startup(const Environment& env, std::string_view default_origin) {
  StartupSettings s;
  // A VEY_HOST that is set but empty is used as given; VEY_STATE uses get_non_empty, so an empty
  // value there falls back to the state home.
  s.host = env.get("VEY_HOST").value_or(std::string(default_origin));
  s.install_root = depot::default_install_root(env);
  if (auto state = env.get_non_empty("VEY_STATE")) {
    s.state_dir = *state;
  } else {
    s.state_dir = state_home(env) / "vey";
  }
  s.keystore = vault::keystore_path(env);
  std::error_code ec;
  s.has_keystore = std::filesystem::is_regular_file(s.keystore, ec);
  if (s.has_keystore) {
    if (auto text = read_file(s.keystore, 1 << 20)) {
      if (auto doc = parse_json(*text); doc && doc->is_object()) {
        if (auto address = string_member(*doc, "address")) {
          std::string_view hex = *address;
          if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
          // An address is kept only as exactly 40 hex digits that decode, normalised to a
          // lowercase "0x" form, so "0XAB…" becomes "0xab…"; any other value leaves address unset
          // while has_keystore stays true.
          if (hex.size() == 40 && hex_decode(hex)) s.address = "0x" + to_lower_ascii(hex);
        }
      }
    }
  }
  return s;
}

std::optional<std::string> newer_client(const std::string& host, net::OriginClient& client) {
  net::OriginReply reply = client.get_json(host + "/api/launcher");
  if (!reply.ok || !reply.json) return std::nullopt;
  const Json* info = member(*reply.json, "client");
  if (info == nullptr || !info->is_object()) return std::nullopt;
  auto version = string_member(*info, "version");
  if (!version) return std::nullopt;
  // Equal or older versions give none, so only a strictly newer one is returned.
  if (net::compare_versions(*version, net::kClientVersion) <= 0) return std::nullopt;
  return version;
}

}  // namespace vey::ui
