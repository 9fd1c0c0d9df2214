/*
 * Splits URLs into parts and converts between raw bytes and percent escapes. split_url only cuts
 * text at delimiters and leaves checks such as port_number to its callers.
 */
#include "vey/net/url.h"

#include "vey/core/text.h"

namespace vey::net {

std::string_view Url::bare_host() const {
  std::string_view bare = host;
  // Strips one pair of IPv6 brackets, so "[::1]" becomes "::1"; other hosts pass through
  // unchanged.
  if (bare.starts_with('[') && bare.ends_with(']') && bare.size() >= 2) {
    bare = bare.substr(1, bare.size() - 2);
  }
  return bare;
}

Url split_url(std::string_view text) {
  Url url;
  std::string_view rest = text;
  if (auto at = rest.find("://"); at != std::string_view::npos) {
    url.scheme = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 3);
  }
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (end != std::string_view::npos) url.path = std::string(rest.substr(end));
  // The last '@' splits off userinfo, so an '@' inside a password stays in userinfo.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  // Bracketed hosts keep their brackets. Text after ']' that does not start with ':' is kept whole
  // as a glued port.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return url;  // no host
    url.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      url.has_port = true;
      url.port_glued = !after.starts_with(':');
      url.port = std::string(url.port_glued ? after : after.substr(1));
    }
    return url;
  }
  // Without brackets, the first colon splits host from port.
  const std::size_t colon = authority.find(':');
  url.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos) {
    url.has_port = true;
    url.port = std::string(authority.substr(colon + 1));
  }
  return url;
}

std::optional<std::uint16_t> port_number(std::string_view digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check runs after each digit, so "65536" fails at its last digit and no value can
    // overflow.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view without_scheme(std::string_view url) {
  const auto at = url.find("://");
  return at == std::string_view::npos ? url : url.substr(at + 3);
}

std::string without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != '\0' && safe.find(static_cast<char>(c)) != std::string_view::npos);
    if (kept) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex_digit_upper(c >> 4);
      out += hex_digit_upper(c & 0x0F);
    }
  }
  return out;
}

std::string url_component(std::string_view text) {
  return percent_encode(text, kUnreservedMarks);
}

std::expected<std::string, std::size_t> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more characters. For a short or non-hex escape the error is the index of
    // that '%', so "a%zz" gives 1 and "%4" gives 0.
    if (i + 2 >= text.size()) return std::unexpected(i);
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::unexpected(i);
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace vey::net
