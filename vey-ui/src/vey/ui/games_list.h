#pragma once
// The Games window's contents: every install receipt under the install root, each checked
// against what the origin publishes for this machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/depot/manifest.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"
#include "vey/ui/icon_bytes.h"

namespace vey::ui {

enum class GameStatus { up_to_date, update_published, not_checked, checking };

struct GamesRow {
  std::string slug;
  std::string name;  // the title's name when known, else the slug
  std::string build;
  std::uint64_t bytes = 0;
  GameStatus status = GameStatus::not_checked;
  std::string reason;  // not checked: why, when known
  std::optional<IconBytes> icon;
  // The manifest's shard list URL, when the manifest was read and names one.
  std::optional<std::string> servers_url;
};

// "up to date", "an update is published", "checking with the origin…",
// "not checked against the origin" or "not checked — {reason}".
std::string status_text(const GamesRow& row);
// "{size} · {status}".
std::string size_status_line(const GamesRow& row);

// The status for a title whose manifest was read: the update check's state, or why there is
// nothing to compare with.
void apply_check(GamesRow& row, const depot::Manifest& manifest, std::string_view platform,
                 const depot::UpdateCheck& check);

// Every install receipt under the root, in scan order, still being checked: what the window
// shows at once, before any answer from the origin.
std::vector<GamesRow> installed_games(const std::filesystem::path& install_root);

// Every install receipt under the root, in scan order, each with its status.
std::vector<GamesRow> load_games(const std::string& host, std::string_view platform,
                                 const std::filesystem::path& install_root, net::OriginClient& client);

// 52 pixels a row plus 24, between 180 and 520.
int games_list_height(std::size_t rows);

}  // namespace vey::ui
