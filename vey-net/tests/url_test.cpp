/*
 * Table tests for the URL text helpers: split_url's parts and port_ok, bare_host, trailing-slash
 * and scheme stripping, port_number's digit limit, and percent encoding and decoding with the
 * offset reported for a bad escape.
 */
#include "vey/net/url.h"

#include <gtest/gtest.h>

#include <array>

namespace vey::net {
namespace {

TEST(SplitUrl, Table) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* userinfo;
    const char* host;
    const char* port;  // nullptr: none
    const char* path;
    bool port_ok;
  };
  // An unclosed bracket leaves the host empty. Text after "]" or after the first host colon
  // becomes the port even when port_ok then refuses it, as with "x", the empty port of "h:",
  // "65536" and "1:2".
  const std::array cases{
      Case{"https://a.example/x/y?q#f", "https", "", "a.example", nullptr, "/x/y?q#f", true},
      Case{"https://u:pw@a.example:8443/", "https", "u:pw", "a.example", "8443", "/", true},
      Case{"http://a@b@h/p@th", "http", "a@b", "h", nullptr, "/p@th", true},
      Case{"http://[::1]:8080/x", "http", "", "[::1]", "8080", "/x", true},
      Case{"http://[fe80::1]", "http", "", "[fe80::1]", nullptr, "", true},
      Case{"wss://[::1]x/", "wss", "", "[::1]", "x", "/", false},
      Case{"wss://[::1/", "wss", "", "", nullptr, "/", true},
      Case{"h.example:99", "", "", "h.example", "99", "", true},
      Case{"https://h:/", "https", "", "h", "", "/", false},
      Case{"https://h:65536", "https", "", "h", "65536", "", false},
      Case{"https://h:1:2", "https", "", "h", "1:2", "", false},
      Case{"https://h?q=1", "https", "", "h", nullptr, "?q=1", true},
      Case{"file:///tmp/a b", "file", "", "", nullptr, "/tmp/a b", true},
  };
  for (const auto& c : cases) {
    const Url url = split_url(c.text);
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.userinfo, c.userinfo) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.has_port, c.port != nullptr) << c.text;
    if (c.port != nullptr) {
      EXPECT_EQ(url.port, c.port) << c.text;
    }
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.port_ok(), c.port_ok) << c.text;
  }
  EXPECT_EQ(split_url("http://[::1]:1/").bare_host(), "::1");
  // Empty brackets give an empty bare host.
  EXPECT_EQ(split_url("http://[]:1/").bare_host(), "");
}

TEST(UrlText, TrailingSlashesSchemeAndPorts) {
  EXPECT_EQ(without_trailing_slashes("https://h/a//"), "https://h/a");
  EXPECT_EQ(without_trailing_slashes("///"), "");
  EXPECT_EQ(without_scheme("https://h/a"), "h/a");
  EXPECT_EQ(without_scheme("h/a"), "h/a");
  EXPECT_EQ(port_number("0"), 0);
  EXPECT_EQ(port_number("65535"), 65535);
  EXPECT_FALSE(port_number(""));
  EXPECT_FALSE(port_number("+1"));
  EXPECT_FALSE(port_number("65536"));
  // With the default limit the six-character "000001" is refused although its value is 1; the npos
  // limit below accepts it.
  EXPECT_FALSE(port_number("000001"));
  // A wider limit takes leading zeros, never a value past 65535 however many digits it has.
  EXPECT_EQ(port_number("000001", std::string_view::npos), 1);
  EXPECT_FALSE(port_number("0065536", std::string_view::npos));
  EXPECT_FALSE(port_number("99999999999999999999", std::string_view::npos));
}

TEST(PercentEncoding, EncodeAndDecode) {
  EXPECT_EQ(url_component("a b/c?d=é~-._"), "a%20b%2Fc%3Fd%3D%C3%A9~-._");
  // The second argument lists characters to leave alone besides letters and digits, so "~" is
  // escaped here while url_component keeps it.
  EXPECT_EQ(percent_encode("a~b&c", "-._"), "a%7Eb%26c");
  EXPECT_EQ(percent_encode(std::string_view("\0x", 2), ""), "%00x");
  EXPECT_EQ(percent_decoded("a%20b%2fc%C3%A9"), "a b/c\xC3\xA9");
  EXPECT_EQ(percent_decoded(url_component("any / thing?")), "any / thing?");
  // A bad escape is told by the offset of its "%".
  struct Bad {
    const char* text;
    std::size_t at;
  };
  // Decoding accepts lower-case hex as in "%2f". In "a%41%zz" the valid "%41" is passed over, so
  // the error points at offset 4.
  for (const auto& [bad, at] : {Bad{"%", 0}, Bad{"%4", 0}, Bad{"%4g", 0}, Bad{"a%41%zz", 4}, Bad{"ab%2", 2}}) {
    EXPECT_EQ(percent_decoded(bad), std::unexpected(at)) << bad;
  }
}

}  // namespace
}  // namespace vey::net
