/*
 * Builds the Store shelf from the origin's list of title manifests. load_shelf fetches the list,
 * collects the slugs already installed under the install root, turns each entry into a StoreRow
 * with store_row and fetches its icon when one is named. store_button then maps each row to its
 * label, tooltip and action. The other helpers describe the shelf's state and size the list.
 */
#include "vey/ui/shelf.h"

#include <algorithm>

#include "vey/depot/receipt.h"

namespace vey::ui {

std::optional<StoreRow> store_row(const Json& entry, std::string_view platform,
                                  const std::set<std::string>& installed_slugs) {
  // Entries that are not objects, or that lack a slug, are dropped; missing name, blurb and state
  // fall back to the slug, "no description" and "unknown".
  if (!entry.is_object()) return std::nullopt;
  auto slug = string_member(entry, "slug");
  if (!slug) return std::nullopt;
  StoreRow row;
  row.slug = *slug;
  row.name = string_member(entry, "name").value_or(*slug);
  row.blurb = string_member(entry, "blurb").value_or("no description");
  row.state = string_member(entry, "state").value_or("unknown");
  if (const Json* builds = member(entry, "builds"); builds != nullptr && builds->is_array()) {
    // Published only when some build is an object for this platform whose depot_state is
    // "published"; without a builds array, published keeps its default.
    row.published = std::ranges::any_of(*builds, [&](const Json& b) {
      return b.is_object() && string_member(b, "platform") == platform &&
             string_member(b, "depot_state") == "published";
    });
  }
  row.installed = installed_slugs.contains(row.slug);
  if (const Json* art = member(entry, "art"); art != nullptr && art->is_object()) {
    row.icon_value = string_member(*art, "icon").value_or("");
  }
  return row;
}

ShelfLoad load_shelf(const std::string& host, std::string_view platform, const std::filesystem::path& install_root,
                     net::OriginClient& client) {
  ShelfLoad shelf;
  net::OriginReply reply = client.get_json(host + "/api/launcher/manifests");
  if (!reply.ok || !reply.json) {
    // A server that answered is described by error_text, and one that never answered by the host
    // and the reply's message.
    shelf.error = reply.answered ? net::error_text(reply) : "could not reach " + host + " — " + reply.message;
    return shelf;
  }
  std::set<std::string> installed;
  for (const depot::InstalledBuild& b : depot::scan_installs(install_root)) installed.insert(b.slug);
  const Json* entries = member(*reply.json, "manifests");
  // A reply without a manifests array gives an empty shelf with no error.
  if (entries == nullptr || !entries->is_array()) return shelf;
  for (const Json& entry : *entries) {
    auto row = store_row(entry, platform, installed);
    if (!row) continue;
    if (!row->icon_value.empty()) {
      // A missing or unreadable picture never costs the row.
      if (auto icon = fetch_icon(icon_url(host, row->icon_value), client)) row->icon = std::move(*icon);
    }
    shelf.rows.push_back(std::move(*row));
  }
  return shelf;
}

std::string shelf_state_text(const ShelfLoad& shelf) {
  if (shelf.error) return "unreadable (" + *shelf.error + ") — the Store will say so";
  return std::to_string(shelf.rows.size()) + " title(s)";
}

StoreButton store_button(const StoreRow& row) {
  // Installed wins over published: an installed title offers to play rather than install again.
  if (row.installed) return {"Installed", "already on this disk — start it from Games", StoreAction::ask_play, true};
  if (row.published) {
    return {"Install", "fetch the build, hash-verify every file, and place it", StoreAction::install, true};
  }
  return {"No build yet", "listed, but no build for this platform is published yet", StoreAction::none, false};
}

int store_list_height(std::size_t rows) {
  // Sixty-four pixels per row plus 24, clamped to 140..520; 2 rows give 152, 8 give 536, cut to
  // 520, and an empty shelf gets 140.
  const std::size_t h = std::min<std::size_t>(rows, 1000) * 64 + 24;
  return static_cast<int>(std::clamp<std::size_t>(h, 140, 520));
}

}  // namespace vey::ui
