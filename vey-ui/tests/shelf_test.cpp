// Store rows from catalog entries, and shelf icons.
#include "vey/ui/shelf.h"

#include <gtest/gtest.h>

#include <array>

#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::ui {
namespace {
using testing::FakeOrigin;
using testing::Reply;

// Builds Store rows from catalog JSON, picks each row's button, resolves and sniffs shelf icon
// bytes, fetches icons under a size cap, and loads the whole shelf from the origin's manifest
// list. store_row needs a string slug and fills defaults for the other fields. load_shelf fetches
// each listed title's icon and keeps the row even when the icon cannot be had. kPng is the PNG
// file signature, which sniff_icon looks for at the start of the bytes.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

TEST(StoreRow, FallbacksAndButtons) {
  const Json published_here = {{"platform", "linux-x86_64"}, {"depot_state", "published"}};
  const Json published_elsewhere = {{"platform", "win-x86_64"}, {"depot_state", "published"}};
  const Json pending_here = {{"platform", "linux-x86_64"}, {"depot_state", "pending"}};

  // Without a name, description or builds, the slug becomes the name, "no description" the blurb
  // and "unknown" the state.
  auto bare = store_row(Json{{"slug", "tidepool"}}, "linux-x86_64", {});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "tidepool");
  EXPECT_EQ(bare->blurb, "no description");
  EXPECT_EQ(bare->state, "unknown");

  // A missing slug, or a slug that is not a string, gives no row.
  EXPECT_FALSE(store_row(Json{{"name", "no slug"}}, "linux-x86_64", {}));
  EXPECT_FALSE(store_row(Json{{"slug", 7}}, "linux-x86_64", {}));

  struct Case {
    Json builds;
    std::set<std::string> installed;
    const char* label;
    StoreAction action;
    bool active;
  };
  // A build counts only when it is for this platform and published. An installed title shows
  // Installed and asks to play whatever builds the catalog lists, even none.
  const std::array<Case, 5> cases{{
      {Json::array({published_here}), {}, "Install", StoreAction::install, true},
      {Json::array({published_elsewhere}), {}, "No build yet", StoreAction::none, false},
      {Json::array({pending_here}), {}, "No build yet", StoreAction::none, false},
      {Json::array({published_here}), {"korvo"}, "Installed", StoreAction::ask_play, true},
      {Json::array(), {"korvo"}, "Installed", StoreAction::ask_play, true},
  }};
  for (const Case& c : cases) {
    auto row = store_row(Json{{"slug", "korvo"}, {"name", "Korvo"}, {"builds", c.builds}}, "linux-x86_64", c.installed);
    ASSERT_TRUE(row);
    StoreButton b = store_button(*row);
    EXPECT_EQ(b.label, c.label) << c.builds.dump();
    EXPECT_EQ(b.action, c.action) << c.builds.dump();
    EXPECT_EQ(b.active, c.active) << c.builds.dump();
  }
}

TEST(ShelfIcon, UrlsAndSniffing) {
  EXPECT_EQ(icon_url("http://o:1", "https://cdn/x.png"), "https://cdn/x.png");
  // A leading "//" is taken as a path on the origin, not as a scheme-relative URL, and a bare
  // relative path is joined with a slash.
  EXPECT_EQ(icon_url("http://o:1", "//art/x.png"), "http://o:1/art/x.png");
  EXPECT_EQ(icon_url("http://o:1", "art/x.png"), "http://o:1/art/x.png");

  // SVG is recognised after leading whitespace, an XML declaration, a doctype or a comment; GIF is
  // not one of the icon kinds.
  const std::array<std::pair<std::string, std::optional<IconKind>>, 7> cases{{
      {kPng + "rest", IconKind::png},
      {std::string("\xFF\xD8\xFF\xE0", 4), IconKind::jpeg},
      {"  \n\t<svg xmlns='x'/>", IconKind::svg},
      {"<?xml version='1.0'?><svg/>", IconKind::svg},
      {"<!DOCTYPE svg><svg/>", IconKind::svg},
      {"<!-- art --><svg/>", IconKind::svg},
      {"GIF89a....", std::nullopt},
  }};
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(sniff_icon(bytes), kind) << bytes.substr(0, 12);
  // Only the first 1024 bytes are looked at.
  std::string late(1100, ' ');
  late += "<svg/>";
  EXPECT_EQ(sniff_icon(late), std::nullopt);
}

TEST(ShelfIcon, CapAndKindAtTheWire) {
  FakeOrigin origin;
  // The first body is exactly kIconCap bytes and the second is one byte more; both start with the
  // PNG signature, so only size decides.
  origin.on("GET", "/exact.png", Reply::text(kPng + std::string(kIconCap - kPng.size(), 'x'), 200, "image/png"));
  origin.on("GET", "/over.png", Reply::text(kPng + std::string(kIconCap + 1 - kPng.size(), 'x'), 200, "image/png"));
  origin.on("GET", "/art.gif", Reply::text("GIF89a...", 200, "image/gif"));
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};

  auto exact = fetch_icon(origin.base() + "/exact.png", client);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->bytes.size(), kIconCap);
  auto over = fetch_icon(origin.base() + "/over.png", client);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the art is over 512 KB, so it is not a shelf icon");
  // A GIF body is refused even with its own image content type.
  EXPECT_FALSE(fetch_icon(origin.base() + "/art.gif", client));
}

TEST(LoadShelf, UnreadableEmptyAndRows) {
  FakeOrigin origin;
  testing::Sandbox box;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};

  origin.on("GET", "/api/launcher/manifests", Reply::json({{"error", "the shelf is being restocked"}}, 503));
  ShelfLoad refused = load_shelf(origin.base(), "linux-x86_64", box.path("games"), client);
  ASSERT_TRUE(refused.error);
  // A refused manifest list still yields a ShelfLoad, and its state text reports the status.
  EXPECT_EQ(shelf_state_text(refused), "unreadable (the origin answered 503) — the Store will say so");

  origin.on("GET", "/api/launcher/manifests", Reply::json({{"manifests", Json::array()}}));
  ShelfLoad empty = load_shelf(origin.base(), "linux-x86_64", box.path("games"), client);
  EXPECT_FALSE(empty.error);
  EXPECT_EQ(shelf_state_text(empty), "0 title(s)");

  origin.on("GET", "/art/ok.png", Reply::text(kPng + "pixels", 200, "image/png"));
  // The entry without a slug is dropped. lantern's icon path has no route, so lantern stays listed
  // without an icon.
  origin.on("GET", "/api/launcher/manifests",
            Reply::json({{"manifests",
                          {{{"slug", "korvo"}, {"art", {{"icon", "/art/ok.png"}}}},
                           {{"name", "skipped, no slug"}},
                           {{"slug", "lantern"}, {"art", {{"icon", "/art/missing.png"}}}}}}}));
  ShelfLoad shelf = load_shelf(origin.base(), "linux-x86_64", box.path("games"), client);
  ASSERT_EQ(shelf.rows.size(), 2u);
  EXPECT_TRUE(shelf.rows[0].icon);
  EXPECT_FALSE(shelf.rows[1].icon);
  EXPECT_EQ(shelf_state_text(shelf), "2 title(s)");

  net::OriginClient nowhere{Environment::fixed({}), net::AgentLimits{2, 1}};
  ShelfLoad unreachable = load_shelf("http://127.0.0.1:1", "linux-x86_64", box.path("games"), nowhere);
  ASSERT_TRUE(unreachable.error);
  // An unreachable origin is reported with its address.
  EXPECT_TRUE(unreachable.error->starts_with("could not reach http://127.0.0.1:1 — ")) << *unreachable.error;
}

}  // namespace
}  // namespace vey::ui
