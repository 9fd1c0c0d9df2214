/*
 * Holds the fixed list of environment variables the two programs read. Each entry has the
 * lower-case spelling also read, the programs that read it as Reader bits, and one sentence of
 * meaning; the manual pages filter the list by those bits.
 */
#include "environment.h"

#include <array>

namespace vey::docgen {

// The table is static constexpr, so the returned span stays valid for the program's life. Its
// order is the order the ENVIRONMENT sections print in, and each entry's readers decide whether it
// goes to the vey page, the vey-gui page or both. Only the four proxy variables carry an alias.
std::span<const EnvVariable> environment_variables() {
  // Kept beside nothing that reads them on purpose: when a program starts reading another
  // variable, it is added here and the manual pages follow at the next build.
  static constexpr std::array table{
      EnvVariable{"VEY_GAMES", "", kBoth, "The install root, where installed builds live; vey's --games wins over it."},
      EnvVariable{"VEY_STATE", "", kCli, "The state directory (sessions and the stat cache)."},
      EnvVariable{"VEY_KEYSTORE", "", kBoth, "The local account's keystore file."},
      EnvVariable{"VEY_PAIRING", "", kBoth, "The browser pairing file; by default pairing.json beside the keystore."},
      EnvVariable{"VEY_VOICE_DIR", "", kCli, "The directory holding the hive voice key voice.nsec."},
      EnvVariable{"VEY_WALLET", "", kCli, "The wallet `vey who` looks up when neither a handle nor --wallet is given."},
      EnvVariable{"VEY_PARALLEL_DOWNLOADS", "", kCli,
                  "How many files `vey install` and `vey update` download at once, 1 to 64 (default 8)."},
      EnvVariable{"VEY_HOST", "", kGui, "The origin the window client reads; the built-in default origin when unset."},
      EnvVariable{"VEY_LAUNCHER_SOCKET", "", kGui,
                  "The path of the game door's socket; vey-gui sets it for the games it starts."},
      EnvVariable{"VEY_LOCK_SCREEN", "", kGui, "0, off or no skips the lock screen at start."},
      EnvVariable{"VEY_RELOCK_MINUTES", "", kGui,
                  "Idle minutes after which the unlocked local key is forgotten (default 30)."},
      EnvVariable{"XDG_DATA_HOME", "", kBoth,
                  "Base of the default install root, vey/games below it (default ~/.local/share)."},
      EnvVariable{"XDG_STATE_HOME", "", kCli,
                  "Base of the default state directory, vey below it (default ~/.local/state)."},
      EnvVariable{"XDG_CONFIG_HOME", "", kBoth,
                  "Base of the default keystore path, vey/keystore.json below it (default ~/.config)."},
      EnvVariable{"XDG_RUNTIME_DIR", "", kGui,
                  "Where the game door's socket goes, vey/launcher.sock below it, when it is a directory."},
      EnvVariable{"HOME", "", kBoth,
                  "The base of every default path when the XDG variable is unset; without it, the "
                  "current directory."},
      EnvVariable{"ALL_PROXY", "all_proxy", kBoth, "The proxy for every request."},
      EnvVariable{"HTTPS_PROXY", "https_proxy", kBoth, "The proxy when ALL_PROXY is unset."},
      EnvVariable{"HTTP_PROXY", "http_proxy", kBoth, "The proxy when neither of the above is set."},
      EnvVariable{"NO_PROXY", "no_proxy", kBoth,
                  "Comma-separated hosts reached without the proxy. Loopback and private "
                  "addresses are always reached directly."},
      EnvVariable{"SSL_CERT_FILE", "", kCli,
                  "A PEM file of root certificates trusted for the hive relay besides the built-in ones."},
      EnvVariable{"DISPLAY", "", kGui, "The X display the windows open on."},
  };
  // The array converts to a span over all its entries; callers walk it and never change it.
  return table;
}

}  // namespace vey::docgen
