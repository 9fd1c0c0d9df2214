#include "vey/hive/relay_url.h"

namespace vey::hive {
namespace {

// Decimal, an optional leading "+", at most 65535.
bool read_port(std::string_view text, std::uint16_t& port) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::string RelayEndpoint::host_port() const {
  return (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string RelayEndpoint::authority() const { return port == 443 ? (bracketed ? "[" + host + "]" : host) : host_port(); }

Result<RelayEndpoint> parse_relay_url(std::string_view url) {
  constexpr std::string_view kScheme = "wss://";
  if (!url.starts_with(kScheme)) return fail("a relay must be wss://, got " + std::string(url));
  std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  RelayEndpoint out;
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  if (authority.starts_with('[')) {
    // A bracketed IPv6 literal: the port, if any, follows the closing bracket.
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("no host in " + std::string(url));
    out.host = std::string(authority.substr(1, close - 1));
    out.bracketed = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':') || !read_port(after.substr(1), out.port)) {
        return fail("bad port in " + std::string(url));
      }
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    out.host = std::string(authority.substr(0, colon));
    if (!read_port(authority.substr(colon + 1), out.port)) return fail("bad port in " + std::string(url));
  } else {
    out.host = std::string(authority);
  }
  if (out.host.empty()) return fail("no host in " + std::string(url));
  return out;
}

}  // namespace vey::hive
