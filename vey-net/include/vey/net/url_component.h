#pragma once
// Values the origin or the player hands us (codes, secrets, ids) become one path segment or one
// query value, never more: everything outside the unreserved set is percent-encoded.
#include <optional>
#include <string>
#include <string_view>

namespace vey::net {

// RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~) pass; every other byte becomes %XX.
std::string url_component(std::string_view text);

// The bytes behind a URL's %XX escapes; nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace vey::net
