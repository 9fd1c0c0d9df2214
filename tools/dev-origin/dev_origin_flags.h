/*
 * Lists each command-line flag of the dev origin as a name, a value placeholder and help text in
 * one constant table, so the usage line and the manual page print the same wording.
 */
#pragma once
// The dev origin's flags, read by its usage line and its manual page alike.
#include <string_view>

namespace vey::devorigin {

struct OriginFlag {
  std::string_view name;
  std::string_view value;
  std::string_view help;
};

// Entries are printed in the order they appear here.
inline constexpr OriginFlag kOriginFlags[] = {
    {"--dir", "DIR",
     "the folder to serve (default: examples): DIR/manifests/*.json are the titles, every other file is served as "
     "it is, and in .json files ${origin} becomes this server's own base URL"},
    {"--port", "N", "the port on 127.0.0.1 (default: one the system picks)"},
    {"--port-file", "FILE", "write the port there once the server listens"},
    {"--client-version", "V", "the newest client version the origin announces"},
    {"--relay", "URL", "the relay the origin names for the hive"},
    {"--https", "CA_DIR",
     "serve https with a certificate made at start for 127.0.0.1, signed by the authority in CA_DIR"},
};

}  // namespace vey::devorigin
