/*
 * Works out the default paths of the files the programs keep by calling the programs' own settings
 * and path functions with a made-up environment of one variable. With HOME set to "~", the results
 * print below ~. With an XDG variable set to "$" and its own name, they print the fallback under
 * that variable, and each entry's meaning then names those fallbacks.
 */
#include "files.h"

#include "vey/broker/socket_path.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/session.h"
#include "vey/depot/stat_cache.h"
#include "vey/hive/voice.h"
#include "vey/launcher/settings.h"
#include "vey/net/pairing.h"
#include "vey/vault/keystore.h"

namespace vey::docgen {
namespace {

namespace fs = std::filesystem;

// Paths as the programs compute them with only `variable` set to its own name ("$XDG_DATA_HOME").
Environment only(const std::string& variable, const std::string& value) {
  return Environment::fixed({{variable, value}});
}

launcher::Settings settings_with(const Environment& env) {
  // Empty parsed arguments, so no --games or other flag changes the computed settings.
  return launcher::compute_settings(launcher::ParsedArgs{}, env);
}

}  // namespace

std::string install_root_below_data_home() {
  const fs::path root = settings_with(only("XDG_DATA_HOME", "/D")).install_root;
  // The root is computed under a made-up /D and made relative to it: a root of /D/vey/games gives
  // "vey/games".
  return root.lexically_relative("/D").string();
}

std::vector<FileDoc> file_docs() {
  const Environment home = only("HOME", "~");
  const launcher::Settings s = settings_with(home);
  const fs::path keystore = vault::keystore_path(home);
  // Sets the variable to "$" followed by its own name, so the returned path shows that variable
  // where the program would put its value.
  const auto xdg = [](const char* variable, auto compute) {
    return compute(only(variable, std::string("$") + variable)).string();
  };
  const std::string data_root =
      xdg("XDG_DATA_HOME", [](const Environment& e) { return settings_with(e).install_root; });
  const std::string state_dir = xdg("XDG_STATE_HOME", [](const Environment& e) { return settings_with(e).state_dir; });
  const std::string config_keystore =
      xdg("XDG_CONFIG_HOME", [](const Environment& e) { return vault::keystore_path(e); });
  // The socket path is computed with "/" as the runtime directory and then re-rooted under the
  // literal $XDG_RUNTIME_DIR; the entry below says this path applies only when that variable names
  // a directory.
  const fs::path runtime_socket =
      "$XDG_RUNTIME_DIR" / broker::door_socket_path(only("XDG_RUNTIME_DIR", "/")).lexically_relative("/");

  // Entry order is the order of the FILES sections, and readers picks which page lists each entry.
  std::vector<FileDoc> out;
  out.push_back({s.install_root.string(), kBoth,
                 "The install root: a directory per title, a directory per build below it, each "
                 "build with its "
                 "receipt " +
                     std::string(depot::kReceiptName) + ". Set by vey's --games, else VEY_GAMES, else " + data_root +
                     ". A build appears only by renaming a finished staging directory."});
  out.push_back({s.state_dir.string(), kCli, "The state directory. Set by VEY_STATE, else " + state_dir + "."});
  out.push_back({depot::sessions_path(s.state_dir).string(), kCli,
                 "What has been played and what is running, replaced through a temporary file and "
                 "a rename."});
  out.push_back({depot::stat_cache_path(s.state_dir).string(), kCli,
                 "The hashes of installed files keyed by their stat data; deleting it only costs time."});
  out.push_back({keystore.string(), kBoth,
                 "The local account's encrypted keystore, mode 0600, never overwritten. Set by "
                 "VEY_KEYSTORE, else " +
                     config_keystore + "."});
  out.push_back({net::pairing_path(home, keystore).string(), kBoth,
                 "The browser pairing, mode 0600. Set by VEY_PAIRING, else beside the keystore."});
  out.push_back({(hive::voice_dir(home, s.state_dir) / hive::kVoiceFile).string(), kCli,
                 "The hive voice key, mode 0600 in a 0700 directory. Set by VEY_VOICE_DIR, else "
                 "the voice directory "
                 "in the state directory."});
  out.push_back({broker::door_socket_path(home).string(), kGui,
                 "The game door's socket while vey-gui runs. Set by VEY_LAUNCHER_SOCKET, else " +
                     runtime_socket.string() + " when XDG_RUNTIME_DIR is a directory."});
  return out;
}

}  // namespace vey::docgen
