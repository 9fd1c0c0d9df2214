#pragma once
// The Store's contents: the origin's catalog read into rows, each with what its main button
// offers. Nothing here draws, so the row states can be checked without a display.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/net/origin_client.h"
#include "vey/ui/icon_bytes.h"

namespace vey::ui {

struct StoreRow {
  std::string slug;
  std::string name;   // the entry's name, else the slug
  std::string blurb;  // else "no description"
  std::string state;  // the listing state, else "unknown"
  bool published = false;
  bool installed = false;
  std::string icon_value;  // the entry's art.icon as written, empty when none
  std::optional<IconBytes> icon;
};

// The shelf as loaded: the catalog's rows, or why it could not be read.
struct ShelfLoad {
  std::optional<std::string> error;
  std::vector<StoreRow> rows;
};

// One row from a catalog entry; none when the entry has no string slug.
std::optional<StoreRow> store_row(const Json& entry, std::string_view platform,
                                  const std::set<std::string>& installed_slugs);

// Reads "{host}/api/launcher/manifests", the install root, and every row's icon.
ShelfLoad load_shelf(const std::string& host, std::string_view platform, const std::filesystem::path& install_root,
                     net::OriginClient& client);

// "{n} title(s)" or "unreadable ({error}) — the Store will say so".
std::string shelf_state_text(const ShelfLoad& shelf);

enum class StoreAction { ask_play, install, none };

struct StoreButton {
  std::string label;
  std::string tooltip;
  StoreAction action = StoreAction::none;
  bool active = true;
};

// The main button of a row, first match wins: installed, published, otherwise.
StoreButton store_button(const StoreRow& row);

// 64 pixels a row plus 24, between 140 and 520.
int store_list_height(std::size_t rows);

}  // namespace vey::ui
