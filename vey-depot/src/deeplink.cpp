/*
 * Checks, builds and parses join links, which name a title slug and a server host:port in the form
 * kExpected shows. check_title and check_address hold the rules for the two parts.
 * format_join_link and parse_join_link both use them. The first puts a link together from its
 * parts; the second splits one and percent-decodes its address before checking it. Every failure
 * is a message that quotes the offending text.
 */
#include "vey/depot/deeplink.h"

#include <algorithm>
#include <optional>

#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/net/url.h"

namespace vey::depot {
namespace {

const std::string kExpected =
    " — expected " + std::string(kLinkScheme) + "://" + std::string(kJoinWord) + "/<title>/host:port";

bool is_title_char(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '_';
}

// The next `count` characters of `text` from `at`, or none when the text ends first.
std::optional<std::string_view> next_characters(std::string_view text, std::size_t at, int count) {
  // Steps by whole UTF-8 characters, so a count of 2 may span more than two bytes.
  std::size_t end = at;
  for (int i = 0; i < count; ++i) {
    if (end >= text.size()) return std::nullopt;
    end += utf8_character_at(text, end).size();
  }
  return text.substr(at, end - at);
}

Result<std::string> percent_decode(std::string_view encoded, std::string_view link) {
  auto out = net::percent_decoded(encoded);
  if (!out) {
    // Quotes the two characters after the offset the decoder reports. "%zz" is shown as a bad
    // escape %zz, while "%4" at the very end has too few and is called half-written.
    auto two = next_characters(encoded, out.error() + 1, 2);
    if (!two) return fail(std::string(link) + " ends in a half-written % escape");
    return fail(std::string(link) + " has a bad % escape %" + std::string(*two));
  }
  // The decoded bytes must still be UTF-8, because the address is checked and shown as text
  // afterwards.
  if (!decode_utf8(*out)) return fail(std::string(link) + " decodes to invalid utf-8");
  return std::move(*out);
}

// A host name (letters of any script, digits, ".", "-", "_"; never a leading "-", which a game
// would read as an option), an IPv4 address, or inside brackets an IPv6 address.
bool is_host(std::string_view host, bool bracketed) {
  if (bracketed) {
    // Only hex digits, ":" and "." pass, which admits an IPv6 address with an IPv4 tail; its shape
    // is not checked further.
    return std::ranges::all_of(host, [](char c) { return is_hex_digit(c) || c == ':' || c == '.'; });
  }
  // check_address rejects an empty host before calling, so front() always has a character here.
  if (host.front() == '-') return false;
  auto points = decode_utf8(host);
  return points && std::ranges::all_of(
                       *points, [](char32_t c) { return c == '.' || c == '-' || c == '_' || is_unicode_alnum(c); });
}

}  // namespace

Result<std::string> check_title(std::string_view title) {
  if (title.empty()) return fail("a join link names no title");
  if (title.size() > kLinkTitleCap) {
    return fail("the title in this link is over the " + std::to_string(kLinkTitleCap) + "-byte cap");
  }
  if (!std::ranges::all_of(title, is_title_char)) {
    return fail(std::string(title) + " is not a title slug — letters, digits, - and _ only");
  }
  return std::string(title);
}

Result<std::string> check_address(std::string_view raw) {
  // The value returned is this trimmed text, otherwise unchanged.
  const std::string address(trim(raw));
  if (address.empty()) return fail("the address is empty");
  if (address.size() > kAddressCap) return fail("the address is absurdly long");
  if (address.find('/') != std::string::npos) return fail(address + " is a url, not a host:port");
  const auto points = code_points_or_bytes(address);
  if (std::ranges::any_of(points, is_unicode_white_space)) return fail(address + " contains whitespace");
  if (std::ranges::any_of(points, is_control_character)) return fail(address + " contains a control character");

  std::string_view host;
  std::string_view port;
  const std::string_view text = address;
  if (text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return fail(address + " opens a bracket it never closes");
    host = text.substr(1, close - 1);
    std::string_view after = text.substr(close + 1);
    // A ":" and at least one more character must follow the bracket, so "[::1]" and "[::1]:" both
    // have no port.
    if (!after.starts_with(':') || after.size() == 1) return fail(address + " has no port");
    port = after.substr(1);
  } else {
    // The last colon splits host from port. "::1:27015" gives host "::1", which still holds a
    // colon and so draws the hint to write [::1]:27015.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail(address + " has no port — expected host:port");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      return fail(address + " looks like a bare IPv6 address; bracket it as [" + std::string(host) +
                  "]:" + std::string(port));
    }
  }
  if (host.empty()) return fail(address + " has no host");
  if (!is_host(host, text.front() == '[')) return fail(address + " is not a host");
  // Any number of leading zeros, as long as the value is a port.
  auto number = net::port_number(port, std::string_view::npos);
  if (!number) return fail(address + " has a bad port " + std::string(port));
  // port_number accepts 0, so it is refused here.
  if (*number == 0) return fail(address + " has port 0");
  return address;
}

Result<std::string> format_join_link(std::string_view title, std::string_view address) {
  auto checked_title = check_title(title);
  if (!checked_title) return fail(checked_title.error());
  auto checked_address = check_address(address);
  if (!checked_address) return fail(checked_address.error());
  std::string link =
      std::string(kLinkScheme) + "://" + std::string(kJoinWord) + "/" + *checked_title + "/" + *checked_address;
  // Each part is within its own cap, yet the joined link can still exceed kJoinLinkCap.
  if (link.size() > kJoinLinkCap) {
    return fail("join link is " + std::to_string(link.size()) + " bytes, over the " + std::to_string(kJoinLinkCap) +
                "-byte cap");
  }
  return link;
}

Result<JoinLink> parse_join_link(std::string_view text) {
  const std::string link(trim(text));
  // The cap applies to the raw text, before any parsing or decoding.
  if (link.size() > kJoinLinkCap) {
    return fail("join link is " + std::to_string(link.size()) + " bytes, over the " + std::to_string(kJoinLinkCap) +
                "-byte cap");
  }
  auto sep = link.find("://");
  if (sep == std::string::npos) return fail(link + " is not a join link" + kExpected);
  const std::string scheme = link.substr(0, sep);
  if (!equals_ignoring_case(scheme, kLinkScheme)) {
    return fail(scheme + " is not this launcher's scheme — expected " + std::string(kLinkScheme) + "://");
  }
  std::string_view rest = std::string_view(link).substr(sep + 3);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return fail(link + " says nothing" + kExpected);
  const auto segments = split(rest, '/');
  // The first segment is checked before the count, so a link of another kind is named as such
  // rather than as malformed.
  if (!equals_ignoring_case(segments[0], kJoinWord)) {
    return fail(std::string(kLinkScheme) + "://" + segments[0] + "/… is not a join link" + kExpected);
  }
  if (segments.size() != 3) return fail("a join link names a title and an address and nothing else" + kExpected);

  // The title is never percent-decoded, so an escaped title fails the slug check.
  auto title = check_title(segments[1]);
  if (!title) return fail(title.error());
  std::string address = segments[2];
  if (address.find('%') != std::string::npos) {
    // Decoding comes before check_address, so an escaped "/" or space in the address is still
    // refused.
    auto decoded = percent_decode(address, link);
    if (!decoded) return fail(decoded.error());
    address = std::move(*decoded);
  }
  auto checked = check_address(address);
  if (!checked) return fail(checked.error());
  return JoinLink{std::move(*title), std::move(*checked)};
}

}  // namespace vey::depot
