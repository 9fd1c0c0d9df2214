#pragma once
// Join links: "vey://join/{title}/{host:port}", the short URL a player sends a friend so that the
// friend's launcher starts the title against that shard. Links arrive from browsers and chat, so
// every part is checked strictly before anything is started.
#include <cstddef>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::depot {

inline constexpr std::string_view kLinkScheme = "vey";
inline constexpr std::string_view kJoinWord = "join";
inline constexpr std::size_t kJoinLinkCap = 256;
inline constexpr std::size_t kLinkTitleCap = 64;
inline constexpr std::size_t kAddressCap = 256;

struct JoinLink {
  std::string title;
  std::string address;
};

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
Result<std::string> check_title(std::string_view title);

// host:port or [IPv6]:port, port 1 to 65535. Returns the address trimmed of white space.
Result<std::string> check_address(std::string_view address);

// "vey://join/{title}/{address}", both checked first.
Result<std::string> format_join_link(std::string_view title, std::string_view address);

// The scheme and the word join are matched without regard to ASCII case; the address may be
// percent-encoded.
Result<JoinLink> parse_join_link(std::string_view text);

}  // namespace vey::depot
