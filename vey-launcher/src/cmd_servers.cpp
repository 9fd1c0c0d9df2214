// vey servers <title>: the shards a title lists, with the numbers each reports about itself.
#include <ostream>

#include "commands.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/deeplink.h"
#include "vey/depot/manifest.h"
#include "vey/depot/shard_list.h"

namespace vey::launcher {
namespace {

// Turns an absent optional into JSON null, so every shard row keeps all its keys whether or not
// the shard reported that number.
Json optional_json(const auto& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Builds players and capacity as one cell. For example, 12 of 64 gives "12/64", an unknown count
// with a cap of 64 gives "?/64", and with no cap only "12" or "?" is shown.
std::string players_column(const depot::Shard& s) {
  std::string players = s.players ? std::to_string(*s.players) : "?";
  if (!s.max_players) return players;
  return players + "/" + std::to_string(*s.max_players);
}

}  // namespace

Outcome run_servers(Context& ctx) {
  auto manifest = ctx.title_manifest();
  if (!manifest) return fail(manifest.error());

  // A title without a list URL is a normal case: it exits ok, and JSON output gets an empty array
  // with a null servers_url.
  if (!manifest->servers_url) {
    if (ctx.settings.json) {
      ctx.out << pretty_json({{"servers", Json::array()}, {"servers_url", nullptr}, {"slug", manifest->slug}}) << '\n';
    } else {
      ctx.out << sanitize_line(manifest->name) << " publishes no shard list\n"
              << "  it would set `servers.url` in its manifest — the list is the game's to serve, not ours "
                 "to invent\n";
    }
    return Exit::ok;
  }

  const std::string& url = *manifest->servers_url;
  // A failure to fetch the list ends the command. apply_live_status then updates the fetched
  // shards in place, and its result is not checked.
  auto shards = depot::fetch_shard_list(url, ctx.client());
  if (!shards) return fail(shards.error());
  depot::apply_live_status(*shards, ctx.client());

  if (ctx.settings.json) {
    Json rows = Json::array();
    for (const depot::Shard& s : *shards) {
      // A shard whose address gives no join link still gets a row, with link set to null.
      auto link = depot::format_join_link(manifest->slug, s.addr);
      rows.push_back({{"addr", s.addr},
                      {"full", s.full()},
                      {"id", s.id},
                      {"link", link ? Json(*link) : Json(nullptr)},
                      {"map", optional_json(s.map)},
                      {"max_players", optional_json(s.max_players)},
                      {"name", s.name},
                      {"players", optional_json(s.players)}});
    }
    ctx.out << pretty_json({{"servers", std::move(rows)}, {"servers_url", url}, {"slug", manifest->slug}}) << '\n';
    return Exit::ok;
  }

  // Only text mode reports an empty list. JSON mode has already printed an empty array.
  if (shards->empty()) {
    ctx.out << sanitize_line(manifest->name) << " lists no shards up\n";
    return Exit::ok;
  }
  for (const depot::Shard& s : *shards) {
    // Each row holds the name cut to 20 characters and padded to 20, the player cell right-aligned
    // in 9, the address padded to 28, then the map or nothing. The join link goes on its own line
    // under the player column, indented 21 spaces.
    ctx.out << pad_right(truncate_chars(sanitize_line(s.name), 20), 20) << ' ' << pad_left(players_column(s), 9) << "  "
            << pad_right(sanitize_line(s.addr), 28) << ' ' << sanitize_line(s.map.value_or("")) << '\n';
    if (auto link = depot::format_join_link(manifest->slug, s.addr)) {
      ctx.out << std::string(20, ' ') << ' ' << sanitize_line(*link) << '\n';
    }
  }
  return Exit::ok;
}

}  // namespace vey::launcher
