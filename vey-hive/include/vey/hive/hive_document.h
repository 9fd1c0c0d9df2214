#pragma once
// The hive's documents as the origin serves them under /api/hive/…, and the one relay the house
// posts in its channel list. Reading goes through these documents; speaking goes to that relay.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/reached.h"

namespace vey::net {
class OriginClient;
}

namespace vey::hive {

// A hive fetch that failed: answered, or never reached (net/reached.h).
using HiveFailure = net::Failure;

template <class T>
using HiveResult = net::Reached<T>;

// The prefix of every shape error; the reader's own words follow.
inline constexpr std::string_view kUnknownShape = "the hive answered in a shape we do not know: ";

// GET {origin}/api/{path without a leading "/"}{query} through the origin client, as JSON.
// `origin` has no trailing "/"; `query` is empty or starts with "?". Unreached: the client's
// transport text, not answered. An HTTP error status or a body that is not JSON: the client's
// text, answered.
HiveResult<Json> fetch_hive(net::OriginClient& client, std::string_view origin, std::string_view path,
                            std::string_view query = {});

// One open room of the channel list.
struct Channel {
  std::string id;  // required
  std::string name;
  std::string about;
};

// The house's channel list (hive/channels). Unknown members are ignored.
struct Channels {
  bool posted = false;
  std::optional<std::string> relay;  // absent or null: none
  std::vector<Channel> channels;
};

// Reads the document strictly: a member of the wrong type or a channel without an id fails with
// kUnknownShape and what is wrong.
Result<Channels> read_channels(const Json& document);

// fetch_hive("hive/channels") then read_channels; a shape error counts as answered.
HiveResult<Channels> fetch_channels(net::OriginClient& client, std::string_view origin);

// The relay URL exactly as the house posts it. An answered failure passes its text up; an
// unanswered one becomes "could not reach the hive — {text}"; a relay absent, null or empty
// gives "the house has posted no relay".
Result<std::string> house_relay(net::OriginClient& client, std::string_view origin);

}  // namespace vey::hive
