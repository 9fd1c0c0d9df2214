#pragma once
// The Servers window's one load: the fixed title's manifest, its shard list, and each shard's
// live numbers, ending in exactly one outcome the window draws.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/depot/shard_list.h"
#include "vey/net/origin_client.h"

namespace vey::ui {

// The one title the Servers window shows.
inline constexpr std::string_view kServersSlug = "korvo";

enum class ServersOutcomeKind { no_list, failure, list };

struct ServersOutcome {
  ServersOutcomeKind kind = ServersOutcomeKind::no_list;
  std::string url;                   // failure: the URL that failed; list: the shard-list URL
  std::string error;                 // failure
  bool answered = false;             // failure: whether any response arrived
  std::vector<depot::Shard> shards;  // list
};

// Reads "{host}/api/launcher/manifest/{slug}", then its shard list with the normal time limit,
// then each shard's live status with the quick one. Never fails: a failure is an outcome.
// `list_client` reads the shard list; `client` everything else.
ServersOutcome load_servers(const std::string& host, std::string_view slug, net::OriginClient& client,
                            net::OriginClient& list_client);

// Height of the list area: 46 pixels a row plus 24, between 120 and 520; 120 for every outcome
// but a list with rows.
int servers_list_height(const ServersOutcome& outcome);

// "{players}/{max}", "{players}", "?/{max}" or "?".
std::string players_text(const depot::Shard& shard);

// The row's invite link, or none when the title or the address is refused.
std::optional<std::string> row_join_link(std::string_view slug, std::string_view address);

}  // namespace vey::ui
