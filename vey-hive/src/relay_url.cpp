#include "vey/hive/relay_url.h"

#include "vey/net/url.h"

namespace vey::hive {

std::string RelayEndpoint::host_port() const {
  return (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string RelayEndpoint::authority() const {
  return port == 443 ? (bracketed ? "[" + host + "]" : host) : host_port();
}

Result<RelayEndpoint> parse_relay_url(std::string_view url) {
  constexpr std::string_view kScheme = "wss://";
  if (!url.starts_with(kScheme)) return fail("a relay must be wss://, got " + std::string(url));
  // The URL goes into the WebSocket request line as it is: nothing there may end the line or
  // split it, and a fragment is never sent.
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '#') return fail("bad relay url");
  }
  const net::Url parts = net::split_url(url);
  RelayEndpoint out;
  out.host = std::string(parts.bare_host());
  out.bracketed = parts.host.starts_with('[');
  out.target = parts.path.starts_with('/') ? parts.path : "/" + parts.path;
  if (parts.has_port) {
    // Relay lists write the port with a leading "+" now and then.
    std::string_view digits = parts.port;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // A decimal number: leading zeros change nothing.
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    auto port = parts.port_glued ? std::nullopt : net::port_number(digits);
    if (!port) return fail("bad port in " + std::string(url));
    out.port = *port;
  }
  if (out.host.empty()) return fail("no host in " + std::string(url));
  return out;
}

}  // namespace vey::hive
