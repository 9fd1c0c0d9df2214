#pragma once
// Which relay URLs we speak to: wss:// only, an optional port after the host, and hosts written
// as bracketed IPv6 literals ("wss://[::1]:7447/").
#include <cstdint>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::hive {

struct RelayEndpoint {
  std::string host;  // without brackets
  std::uint16_t port = 443;
  std::string target;  // the path and query, "/" when the URL has none
  bool bracketed = false;

  // "{host}:{port}", brackets kept around an IPv6 host.
  std::string host_port() const;
  // The authority as the HTTP Host header carries it.
  std::string authority() const;
};

// "a relay must be wss://, got {url}", "bad relay url" (a space, a control character or a
// fragment), "bad port in {url}", "no host in {url}".
Result<RelayEndpoint> parse_relay_url(std::string_view url);

}  // namespace vey::hive
