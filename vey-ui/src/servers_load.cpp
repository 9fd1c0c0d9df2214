/*
 * Loads a title's server list in two requests and folds the result into one ServersOutcome. The
 * first request fetches and parses the title's manifest, and the second follows the manifest's
 * servers URL to the shard list. Each failing step records its URL, its message and whether
 * anything answered. The small helpers size the list and format player counts and join links for
 * the Servers window.
 */
#include "vey/ui/servers_load.h"

#include <algorithm>

#include "vey/core/text.h"
#include "vey/depot/deeplink.h"
#include "vey/depot/manifest.h"

namespace vey::ui {

// Four steps can fail: manifest fetch, manifest parse, list fetch and list parse. Fetch failures
// copy the reply's answered flag, while parse failures always set it because something did answer.
// A manifest with no servers URL returns the outcome as default-constructed.
ServersOutcome load_servers(const std::string& host, std::string_view slug, net::OriginClient& client,
                            net::OriginClient& list_client) {
  ServersOutcome out;
  const std::string manifest_url = host + "/api/launcher/manifest/" + std::string(slug);
  net::OriginReply reply = client.get_json(manifest_url);
  if (!reply.ok || !reply.json) {
    out.kind = ServersOutcomeKind::failure;
    out.url = manifest_url;
    out.error = reply.message;
    out.answered = reply.answered;
    return out;
  }
  auto manifest = depot::parse_manifest(*reply.json);
  if (!manifest) {
    out.kind = ServersOutcomeKind::failure;
    out.url = manifest_url;
    out.error = manifest.error();
    out.answered = true;
    return out;
  }
  // Links are resolved against the host before servers_url is read.
  depot::resolve_links(*manifest, host);
  if (!manifest->servers_url) return out;

  const std::string& list_url = *manifest->servers_url;
  // One byte past the list's own limit, so an oversized list is told in the list's words.
  net::BytesReply list = list_client.get_bytes(list_url, depot::kShardListCap + 1, /*quick=*/false);
  if (!list.ok) {
    out.kind = ServersOutcomeKind::failure;
    out.url = list_url;
    out.error = list.message;
    out.answered = list.answered;
    return out;
  }
  auto shards = depot::parse_shard_list(list.body);
  if (!shards) {
    out.kind = ServersOutcomeKind::failure;
    out.url = list_url;
    out.error = shards.error();
    out.answered = true;
    return out;
  }
  // Live status is requested through the first client, not the list client.
  depot::apply_live_status(*shards, client);
  out.kind = ServersOutcomeKind::list;
  out.url = list_url;
  out.shards = std::move(*shards);
  return out;
}

int servers_list_height(const ServersOutcome& outcome) {
  if (outcome.kind != ServersOutcomeKind::list || outcome.shards.empty()) return 120;
  // Forty-six pixels per shard plus 24, clamped to 120..520; 3 shards give 162, and 11 give 530,
  // cut to 520. The 1000 cap keeps the product bounded.
  const std::size_t h = std::min<std::size_t>(outcome.shards.size(), 1000) * 46 + 24;
  return static_cast<int>(std::clamp<std::size_t>(h, 120, 520));
}

std::string players_text(const depot::Shard& shard) {
  // An unknown count shows as "?", and a known maximum is appended, as in "12/32".
  std::string players = shard.players ? std::to_string(*shard.players) : "?";
  if (!shard.max_players) return players;
  return players + "/" + std::to_string(*shard.max_players);
}

std::optional<std::string> row_join_link(std::string_view slug, std::string_view address) {
  // The slug is lowercased and the address trimmed first; nothing is returned when no link can be
  // formed.
  auto link = depot::format_join_link(to_lower_ascii(slug), trim(address));
  if (!link) return std::nullopt;
  return *link;
}

}  // namespace vey::ui
