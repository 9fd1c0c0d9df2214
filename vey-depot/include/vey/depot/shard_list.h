#pragma once
// Shard lists: the server instances a title publishes at its manifest's "servers" URL, and the
// live status each shard reports about itself. Both come from hosts we do not control, so every
// read is capped, the row count is capped, and every row is checked before it is shown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

inline constexpr std::size_t kShardListCap = 65536;
inline constexpr std::size_t kShardRowCap = 64;
inline constexpr std::size_t kShardFieldCap = 96;
inline constexpr std::size_t kStatusUrlCap = 256;
inline constexpr std::size_t kShardStatusCap = 4096;

struct Shard {
  std::string id;
  std::string name;
  std::string addr;
  std::optional<std::int64_t> players;
  std::optional<std::int64_t> max_players;
  std::optional<std::string> map;
  std::optional<std::int64_t> ping_ms;
  std::optional<std::string> status_url;

  // Both counts known and no room left.
  bool full() const;
};

struct ShardStatus {
  std::int64_t players = 0;
  std::int64_t max_players = 0;
  double tick = 0;
};

// Checks and parses a shard list body exactly as fetched: the byte cap, JSON, the row cap and
// every row. The errors are the list's own ("the shard list did not parse: …", "shard row 3
// (eu-1): …"), without the URL.
Result<std::vector<Shard>> parse_shard_list(std::string_view body);

// GETs the list and parses it. Errors name the URL: "could not reach {url} — {error}" when no
// server answered, "{url}: {error}" otherwise.
Result<std::vector<Shard>> fetch_shard_list(const std::string& url, net::OriginClient& client);

// A status document: an object with integer players and max_players (max above 0, players not
// above it) and a numeric tick, at most 4096 bytes.
Result<ShardStatus> parse_shard_status(std::string_view body);
Result<ShardStatus> fetch_shard_status(const std::string& url, net::OriginClient& client);

// Replaces each row's counts with its live status where one can be read; a status that cannot be
// read or does not add up leaves the row's own numbers.
void apply_live_status(std::vector<Shard>& shards, net::OriginClient& client);

}  // namespace vey::depot
