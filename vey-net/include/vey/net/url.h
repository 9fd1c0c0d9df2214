#pragma once
// The one home of URL rules: how a URL splits into scheme, user information, host, port and path;
// trailing slashes; percent-encoding. Every splitter in the tree reads URLs through these, so a
// bracketed IPv6 host or a "user@" means the same thing everywhere.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vey::net {

// A port as a number: decimal digits, at most 65535; nothing otherwise. A URL's port has one to
// five digits; a caller that takes any number of leading zeros passes a larger `max_digits`.
std::optional<std::uint16_t> port_number(std::string_view digits, std::size_t max_digits = 5);

struct Url {
  std::string scheme;       // as written, without "://"; empty when the text has no "://"
  std::string userinfo;     // before the authority's last "@", without it
  std::string host;         // as written; a bracketed IPv6 literal keeps its brackets
  std::string port;         // as written after the host's ":" (empty when absent or empty)
  bool has_port = false;    // something follows the host, even a ":" with no digits after it
  bool port_glued = false;  // that something follows an IPv6 literal's "]" with no ":" between
  std::string path;         // from the end of the authority: path, query and fragment as written

  // The host without the brackets of an IPv6 literal.
  std::string_view bare_host() const;
  // No port, or a ":" and a port_number.
  bool port_ok() const { return !has_port || (!port_glued && port_number(port).has_value()); }
};

// Splits a URL; never fails. The authority runs from after "://" (or the start, when there is
// none) to the first "/", "?" or "#"; user information ends at its last "@". A host starting with
// "[" ends at "]" (no "]" leaves the host empty) and whatever follows the "]" other than ":" counts
// as a port glued to it; otherwise the port starts at the host's first ":".
Url split_url(std::string_view text);

// The text after the first "://", or all of it when there is none.
std::string_view without_scheme(std::string_view url);

// The URL with every trailing "/" removed.
std::string without_trailing_slashes(std::string_view url);

// ASCII letters and digits and the bytes in `safe` pass; every other byte becomes %XX (upper case).
std::string percent_encode(std::string_view text, std::string_view safe);
// RFC 3986 unreserved characters besides letters and digits.
inline constexpr std::string_view kUnreservedMarks = "-._~";
// Values the origin or the player hands us (codes, secrets, ids) become one path segment or one
// query value, never more: everything outside the unreserved set is percent-encoded.
std::string url_component(std::string_view text);

// The bytes behind a URL's %XX escapes; when an escape is cut short or not hexadecimal, the
// offset of its "%".
std::expected<std::string, std::size_t> percent_decoded(std::string_view text);

}  // namespace vey::net
