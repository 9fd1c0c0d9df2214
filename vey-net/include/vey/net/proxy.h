#pragma once
// Which proxy a request uses, and which hosts are always reached directly.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/env.h"

namespace vey::net {

struct ProxyRules {
  // The first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is
  // set and parses as a proxy URL.
  std::optional<std::string> proxy_url;
  // NO_PROXY (or no_proxy when NO_PROXY is unset), split at ",", trimmed, lower-cased, non-empty.
  std::vector<std::string> no_proxy;

  static ProxyRules from_environment(const Environment& env);
};

// The host part of a URL as the bypass rule sees it: after "://", before "/", "?" or "#", after
// the last "@"; a bracketed IPv6 literal keeps its brackets, otherwise the port is cut.
std::string url_host(std::string_view url);

// True when the URL's host must be reached directly: localhost and *.localhost, private and
// loopback IPv4 ranges, ::1 and ::, and whatever NO_PROXY names.
bool bypasses_proxy(std::string_view url, const std::vector<std::string>& no_proxy);

}  // namespace vey::net
