/*
 * Builds the rows of the installed-games list. installed_games turns each build found under the
 * install root into a row marked checking. load_games then fetches each row's manifest from the
 * origin and settles the row's status through apply_check. status_text and size_status_line turn a
 * row into its displayed words, and games_list_height sizes the list for a row count. load_games
 * makes its requests one after another: one manifest per row, plus an icon where the manifest
 * names one.
 */
#include "vey/ui/games_list.h"

#include <algorithm>

#include "vey/depot/receipt.h"
#include "vey/ui/library.h"
#include "vey/ui/size_text.h"

namespace vey::ui {

// Only not_checked falls through the switch, and it adds the row's reason when there is one; a
// reason "x" gives "not checked — x".
std::string status_text(const GamesRow& row) {
  switch (row.status) {
    case GameStatus::up_to_date:
      return "up to date";
    case GameStatus::update_published:
      return "an update is published";
    case GameStatus::checking:
      return "checking with the origin…";
    case GameStatus::not_checked:
      break;
  }
  if (row.reason.empty()) return "not checked against the origin";
  return "not checked — " + row.reason;
}

std::string size_status_line(const GamesRow& row) {
  return size_text(row.bytes) + " · " + status_text(row);
}

// Sets status and reason from the manifest and the update check. A manifest with no native build
// carrying a depot overrides the check: the row becomes not_checked, with a reason that says
// whether any build exists for the platform.
void apply_check(GamesRow& row, const depot::Manifest& manifest, std::string_view platform,
                 const depot::UpdateCheck& check) {
  if (!manifest.name.empty()) row.name = manifest.name;
  auto native = depot::select_build(manifest.builds, platform, "native");
  if (!native || !native->depot || native->depot->empty()) {
    // Installed, but nothing to compare it with.
    row.status = GameStatus::not_checked;
    // select_build without "native" finds a build of any kind, so a platform that has only other
    // kinds of build reads "no desktop build is published yet".
    row.reason = depot::select_build(manifest.builds, platform) ? "no desktop build is published yet"
                                                                : "the origin publishes no build for this platform";
    return;
  }
  if (check.is<depot::UpdateCheck::Current>()) {
    row.status = GameStatus::up_to_date;
  } else if (check.is<depot::UpdateCheck::Stale>() || check.is<depot::UpdateCheck::NotInstalled>()) {
    row.status = GameStatus::update_published;
  } else if (check.is<depot::UpdateCheck::Unpublished>()) {
    row.status = GameStatus::not_checked;
    row.reason = "the origin publishes no build for this platform";
  } else {
    row.status = GameStatus::not_checked;
    row.reason = check.reason();
  }
}

// Reads only the disk. Each row starts with its slug as its name and the status checking;
// load_games replaces both.
std::vector<GamesRow> installed_games(const std::filesystem::path& install_root) {
  std::vector<GamesRow> rows;
  for (const depot::InstalledBuild& b : depot::scan_installs(install_root)) {
    GamesRow row;
    row.slug = b.slug;
    row.name = b.slug;
    row.build = b.build;
    row.bytes = b.total_bytes;
    row.status = GameStatus::checking;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GamesRow> load_games(const std::string& host, std::string_view platform,
                                 const std::filesystem::path& install_root, net::OriginClient& client) {
  std::vector<GamesRow> rows = installed_games(install_root);
  for (GamesRow& row : rows) {
    // Every row starts as not_checked, and only a manifest that parses can change that. Each
    // failure leaves a reason naming the step that failed: reaching the origin, reading the reply,
    // or parsing.
    row.status = GameStatus::not_checked;
    const std::string url = host + "/api/launcher/manifest/" + row.slug;
    net::OriginReply reply = client.get_json(url);
    if (!reply.answered) {
      row.reason = "could not reach the origin — " + reply.message;
    } else if (!reply.ok || !reply.json) {
      row.reason = "the manifest could not be read — " + net::error_text(reply);
    } else if (auto manifest = depot::parse_manifest(*reply.json); !manifest) {
      row.reason = "the manifest could not be read — " + manifest.error();
    } else {
      depot::resolve_links(*manifest, host);
      row.servers_url = manifest->servers_url;
      // The check sees every build of the title on disk; this row is about this build only.
      depot::UpdateCheck check =
          depot::check_update(*manifest, platform, install_root, plain_local_origin(host), client);
      // check_update sees every build of the title on disk, so Current may refer to another build.
      // When it does and the check has a depot, this row's build is marked Stale.
      if (const auto* current = check.as<depot::UpdateCheck::Current>();
          current != nullptr && current->build != row.build && check.depot) {
        check.state = depot::UpdateCheck::Stale{};
      }
      apply_check(row, *manifest, platform, check);
      // An icon is fetched only when art is an object with a non-empty icon string. A failed fetch
      // just leaves the row without an icon.
      if (const Json* art = member(manifest->document, "art"); art != nullptr && art->is_object()) {
        if (auto icon = string_member(*art, "icon"); icon && !icon->empty()) {
          if (auto bytes = fetch_icon(icon_url(host, *icon), client)) row.icon = std::move(*bytes);
        }
      }
    }
  }
  return rows;
}

// Rows are capped at 1000 before multiplying, then the height is clamped to 180..520. For example,
// 3 rows give 3*52+24 = 180; 10 rows give 544, which becomes 520; 0 rows give 24, which becomes
// 180.
int games_list_height(std::size_t rows) {
  const std::size_t h = std::min<std::size_t>(rows, 1000) * 52 + 24;
  return static_cast<int>(std::clamp<std::size_t>(h, 180, 520));
}

}  // namespace vey::ui
