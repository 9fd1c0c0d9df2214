#pragma once
// The dev relay's flags, read by its usage line and its manual page alike.
#include <string_view>

namespace vey::relay {

struct RelayFlag {
  std::string_view name;
  std::string_view value;
  std::string_view help;
};

inline constexpr RelayFlag kRelayFlags[] = {
    {"--port", "N", "the port on 127.0.0.1 (default: one the system picks)"},
    {"--cert-file", "FILE", "write the certificate made at start there; point SSL_CERT_FILE at it"},
    {"--port-file", "FILE", "write the port there once the relay listens"},
    {"--events", "FILE", "append one line per stored event"},
};

}  // namespace vey::relay
