/*
 * Table tests for the proxy helpers: url_host extraction, bypasses_proxy decisions with and
 * without a no_proxy list, and ProxyRules::from_environment reading proxy and no_proxy variables
 * from an Environment::fixed map. Each row holds an input and its expected result. Each failing
 * expectation prints that input, so the failing row can be found.
 */
#include "vey/net/proxy.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace vey::net {
namespace {

TEST(UrlHost, Table) {
  struct Case {
    const char* url;
    const char* host;
  };
  // The host is what sits between the scheme and the first of path, query or fragment, after the
  // last "@" of the user information and before any port. IPv6 literals keep their brackets, and
  // an "@" inside the path, as in "/p@th", is not user information.
  const std::array cases{
      Case{"https://example.com/a/b", "example.com"},
      Case{"https://example.com:8443/a", "example.com"},
      Case{"http://user:pw@example.com:80/", "example.com"},
      Case{"http://a@b@example.com/", "example.com"},
      Case{"http://[::1]:8080/x", "[::1]"},
      Case{"http://[fe80::1]/x", "[fe80::1]"},
      Case{"example.com:99", "example.com"},
      Case{"https://example.com?q=1", "example.com"},
      Case{"https://example.com#frag", "example.com"},
      Case{"https://example.com/p@th", "example.com"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

TEST(BypassesProxy, Table) {
  struct Case {
    const char* url;
    std::vector<std::string> no_proxy;
    bool bypass;
  };
  const std::vector<Case> cases{
      // Always direct.
      {"http://localhost/", {}, true},
      {"http://localhost:8080/", {}, true},
      {"http://LocalHost:1/", {}, true},
      {"http://game.localhost/", {}, true},
      {"http://127.0.0.1:3000/", {}, true},
      {"http://127.200.1.1/", {}, true},
      {"http://[::1]:8080/", {}, true},
      {"http://[::]/", {}, true},
      {"http://[0:0:0:0:0:0:0:1]/", {}, true},
      {"http://10.1.2.3/", {}, true},
      {"http://172.16.0.1/", {}, true},
      {"http://172.31.255.255/", {}, true},
      {"http://192.168.1.1/", {}, true},
      {"http://169.254.9.9/", {}, true},
      // Near misses.
      {"http://172.32.0.1/", {}, false},
      {"http://11.0.0.1/", {}, false},
      {"http://[fe80::1]/", {}, false},
      {"http://notlocalhost/", {}, false},
      {"http://localhost.example.com/", {}, false},
      {"http://010.1.2.3/", {}, false},
      {"http://10.1.2/", {}, false},
      {"https://origin.example/", {}, false},
      // User information is not the host.
      {"http://localhost@origin.example/", {}, false},
      {"http://user:pw@127.0.0.1/", {}, true},
      // Listed names: the name itself and its subdomains, never a mere suffix.
      {"https://example.com/", {".example.com"}, true},
      {"https://a.b.example.com/", {".example.com"}, true},
      {"https://badexample.com/", {".example.com"}, false},
      {"https://example.com/", {"*.example.com"}, true},
      {"https://sub.example.com/", {"example.com"}, true},
      {"https://example.com.evil/", {"example.com"}, false},
      {"https://example.org/", {"other.net", "example.org"}, true},
      {"https://[fe80::1]/", {"fe80::1"}, true},
      // Everything.
      {"https://anything.example/", {"*"}, true},
      // Networks.
      {"http://10.9.9.9/", {"10.0.0.0/8"}, true},
      {"http://8.8.8.8/", {"8.0.0.0/8"}, true},
      {"http://9.8.8.8/", {"8.0.0.0/8"}, false},
      {"http://8.8.8.8/", {"0.0.0.0/0"}, true},
      {"http://8.8.8.8/", {"8.8.8.8/32"}, true},
      {"http://8.8.8.9/", {"8.8.8.8/32"}, false},
      {"http://8.8.8.8/", {"8.8.8.8/33"}, false},
      {"http://8.8.8.8/", {"8.8.8.8/"}, false},
      {"http://8.8.8.8/", {"8.8.8/8"}, false},
      {"http://name.example/", {"0.0.0.0/0"}, false},
  };
  for (const auto& [url, no_proxy, bypass] : cases) {
    std::string list;
    // The joined list only feeds the failure message.
    for (const auto& e : no_proxy) list += e + " ";
    EXPECT_EQ(bypasses_proxy(url, no_proxy), bypass) << url << " with " << list;
  }
}

TEST(ProxyRules, ProxyVariableOrder) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    std::optional<std::string> proxy;
  };
  // Candidates run http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, and the
  // latest one that parses wins, so ALL_PROXY outranks all others. A value with a non-numeric
  // port, an empty host, an ftp scheme or no URL shape drops to the next one down. A bare
  // host:port is kept as written, and with no usable value the result is nullopt.
  const std::vector<Case> cases{
      {{}, std::nullopt},
      {{{"http_proxy", "http://h:1"}}, "http://h:1"},
      {{{"http_proxy", "http://h:1"}, {"HTTP_PROXY", "http://H:1"}}, "http://H:1"},
      {{{"HTTP_PROXY", "http://H:1"}, {"https_proxy", "http://s:1"}}, "http://s:1"},
      {{{"https_proxy", "http://s:1"}, {"HTTPS_PROXY", "http://S:1"}}, "http://S:1"},
      {{{"HTTPS_PROXY", "http://S:1"}, {"all_proxy", "http://a:1"}}, "http://a:1"},
      {{{"all_proxy", "http://a:1"}, {"ALL_PROXY", "http://A:1"}}, "http://A:1"},
      // A value that does not parse is passed over.
      {{{"ALL_PROXY", "not a url"}, {"HTTPS_PROXY", "http://S:1"}}, "http://S:1"},
      {{{"ALL_PROXY", ""}, {"HTTP_PROXY", "proxy.example:3128"}}, "proxy.example:3128"},
      {{{"ALL_PROXY", "ftp://x:1"}, {"HTTP_PROXY", "http://u:p@h:1/"}}, "http://u:p@h:1/"},
      {{{"ALL_PROXY", "http://h:port"}}, std::nullopt},
      {{{"ALL_PROXY", "http://:1"}}, std::nullopt},
      {{{"ALL_PROXY", "socks5h://[::1]:1080"}}, "socks5h://[::1]:1080"},
  };
  for (const auto& [vars, proxy] : cases) {
    std::string shown;
    for (const auto& [k, v] : vars) shown += k + "=" + v + " ";
    EXPECT_EQ(ProxyRules::from_environment(Environment::fixed(vars)).proxy_url, proxy) << shown;
  }
}

TEST(ProxyRules, NoProxyList) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    std::vector<std::string> entries;
  };
  // Entries are split on commas, trimmed, lower-cased and stripped of empties, so " A.Example ,
  // ,.B.example" yields "a.example" and ".b.example". NO_PROXY wins over no_proxy when both hold
  // values.
  const std::vector<Case> cases{
      {{}, {}},
      {{{"no_proxy", "a.example"}}, {"a.example"}},
      {{{"NO_PROXY", " A.Example , ,.B.example,, 10.0.0.0/8 "}}, {"a.example", ".b.example", "10.0.0.0/8"}},
      {{{"NO_PROXY", "upper"}, {"no_proxy", "lower"}}, {"upper"}},
      // Set but empty still hides the lower-case variable.
      {{{"NO_PROXY", ""}, {"no_proxy", "lower"}}, {}},
  };
  for (const auto& [vars, entries] : cases) {
    EXPECT_EQ(ProxyRules::from_environment(Environment::fixed(vars)).no_proxy, entries);
  }
}

}  // namespace
}  // namespace vey::net
