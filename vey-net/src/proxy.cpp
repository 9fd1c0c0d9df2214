/*
 * Decides whether a URL's requests go through a proxy. from_environment takes the proxy URL from
 * the first proxy variable that parses as one, and reads the NO_PROXY list trimmed and lowercased.
 * bypasses_proxy then checks a URL's host against built-in direct cases and against that list.
 * Names match by domain suffix, and entries with a slash match as IPv4 CIDR ranges.
 */
#include "vey/net/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "vey/core/text.h"
#include "vey/net/url.h"

namespace vey::net {
namespace {

// Searched in this order. A variable whose value is not a usable proxy URL is skipped and the next
// one is tried.
constexpr std::array kProxyVariables{"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                     "https_proxy", "HTTP_PROXY", "http_proxy"};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Dotted-quad IPv4 only: four decimal parts of at most three digits, no leading zeros, each <= 255.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t start = 0;
  while (parts < 4) {
    auto end = text.find('.', start);
    if (parts == 3) {
      if (end != std::string_view::npos) return std::nullopt;
      end = text.size();
    } else if (end == std::string_view::npos) {
      return std::nullopt;
    }
    std::string_view part = text.substr(start, end - start);
    if (!all_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    unsigned n = 0;
    for (char c : part) n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 255) return std::nullopt;
    value = (value << 8) | n;
    ++parts;
    start = end + 1;
  }
  return value;
}

bool in_network(std::uint32_t address, std::uint32_t network, int prefix) {
  // Prefix 0 is handled on its own because shifting a 32-bit value by 32 is undefined. With prefix
  // 12 the mask is 0xFFF00000.
  if (prefix == 0) return true;
  std::uint32_t mask = ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == (network & mask);
}

bool is_always_direct_ipv4(std::uint32_t a) {
  struct Net {
    std::uint32_t base;
    int prefix;
  };
  // Private, loopback and link-local IPv4 ranges never use the proxy, whatever NO_PROXY says.
  static constexpr std::array kNets{
      Net{0x0A000000, 8},   // 10.0.0.0/8
      Net{0x7F000000, 8},   // 127.0.0.0/8
      Net{0xAC100000, 12},  // 172.16.0.0/12
      Net{0xC0A80000, 16},  // 192.168.0.0/16
      Net{0xA9FE0000, 16},  // 169.254.0.0/16
  };
  for (const auto& [base, prefix] : kNets) {
    if (in_network(a, base, prefix)) return true;
  }
  return false;
}

bool is_loopback_or_unspecified_ipv6(const std::string& host) {
  in6_addr a{};
  if (inet_pton(AF_INET6, host.c_str(), &a) != 1) return false;
  // Only :: and ::1 count here; any other IPv6 address is left to the NO_PROXY list.
  return std::memcmp(&a, &in6addr_loopback, sizeof a) == 0 || std::memcmp(&a, &in6addr_any, sizeof a) == 0;
}

// "a.b.c.d/n" with n from 0 to 32; anything else matches nothing.
bool matches_network(std::string_view entry, const std::string& host) {
  // Callers pass only entries that contain '/', so slash is never npos here.
  auto slash = entry.find('/');
  auto network = parse_ipv4(entry.substr(0, slash));
  std::string_view bits = entry.substr(slash + 1);
  if (!network || !all_digits(bits) || bits.size() > 2) return false;
  int prefix = std::stoi(std::string(bits));
  if (prefix > 32) return false;
  auto address = parse_ipv4(host);
  return address && in_network(*address, *network, prefix);
}

bool matches_name(std::string_view entry, const std::string& host) {
  while (!entry.empty() && entry.front() == '*') entry.remove_prefix(1);
  while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  // Leading '*' and '.' are stripped, so "*.corp.test" and ".corp.test" both match corp.test and
  // a.corp.test. The dot check stops them from matching xcorp.test.
  if (host == entry) return true;
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

// Accepts what curl can use as a proxy: an optional scheme it speaks, optional user
// information, a host and an optional numeric port, and an optional path.
bool parses_as_proxy_url(std::string_view url) {
  if (url.empty()) return false;
  for (char c : url) {
    // A space or control byte makes the value unusable as a URL, so it is rejected before
    // splitting.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  const Url parts = split_url(url);
  // The scheme is checked only when one is present, and without regard to case; a bare host:port
  // is accepted.
  if (url.find("://") != std::string_view::npos) {
    const std::string scheme = to_lower_ascii(parts.scheme);
    static constexpr std::array kSchemes{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    if (std::ranges::none_of(kSchemes, [&](const char* s) { return scheme == s; })) return false;
  }
  if (parts.host.empty() || parts.host == "[]") return false;
  return parts.port_ok();
}

}  // namespace

ProxyRules ProxyRules::from_environment(const Environment& env) {
  ProxyRules rules;
  for (const char* name : kProxyVariables) {
    auto value = env.get(name);
    if (value && parses_as_proxy_url(*value)) {
      rules.proxy_url = *value;
      break;
    }
  }
  auto list = env.get("NO_PROXY");
  // The uppercase name wins whenever it is set, even when its value is empty.
  if (!list) list = env.get("no_proxy");
  if (list) {
    for (const std::string& piece : split(*list, ',')) {
      std::string entry = to_lower_ascii(trim(piece));
      if (!entry.empty()) rules.no_proxy.push_back(std::move(entry));
    }
  }
  return rules;
}

std::string url_host(std::string_view url) {
  return split_url(url).host;
}

bool bypasses_proxy(std::string_view url, const std::vector<std::string>& no_proxy) {
  std::string raw = url_host(url);
  // localhost names are tested on the raw host. The later checks use the host without IPv6
  // brackets so that parsing and comparison work.
  if (std::string lower = to_lower_ascii(raw); lower == "localhost" || lower.ends_with(".localhost")) {
    return true;
  }
  std::string host = to_lower_ascii(split_url(url).bare_host());

  if (auto v4 = parse_ipv4(host); v4 && is_always_direct_ipv4(*v4)) return true;
  if (is_loopback_or_unspecified_ipv6(host)) return true;

  for (const std::string& entry : no_proxy) {
    if (entry == "*") return true;
    if (std::ranges::find(entry, '/') != entry.end()) {
      if (matches_network(entry, host)) return true;
    } else if (matches_name(entry, host)) {
      return true;
    }
  }
  return false;
}

}  // namespace vey::net
