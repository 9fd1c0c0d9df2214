/*
 * Tests how a launcher catalog reply becomes rows for the host platform, how a row is laid out as
 * one line of text, and how fetching the catalog tells an origin's refusal from an origin that
 * cannot be reached. read_catalog takes the reply, the origin url used to resolve links, and the
 * platform name. fetch_catalog returns the reply as JSON, or an error text.
 */
#include "vey/depot/catalog.h"

#include <gtest/gtest.h>

#include "vey/testing/fake_origin.h"

namespace vey::depot {
namespace {

using testing::FakeOrigin;
using testing::Reply;

constexpr std::string_view kOrigin = "https://origin.example";

// Wraps builds in a minimal manifest entry. Its name is the slug plus " the game", which the row
// lines below show.
Json title(std::string slug, Json builds) {
  return Json{{"slug", slug}, {"name", slug + " the game"}, {"state", "alpha"}, {"builds", builds}};
}

TEST(Catalog, AvailabilityColumn) {
  struct Case {
    Json builds;
    std::string column;
  };
  // A build for the host platform with a version shows that version, and an absolute depot with no
  // version reads published. A native build with no platform counts as "any". A root-relative link
  // resolves against kOrigin, while //cdn/x.json and relative/x do not.
  const Case cases[] = {
      {Json::array({{{"kind", "native"}, {"platform", "linux-x86_64"}, {"depot", "/d.json"}, {"version", "1.4.2"}}}),
       "1.4.2"},
      {Json::array({{{"kind", "native"}, {"depot", "https://cdn.example/d.json"}}}), "published"},
      // Only a native build for another platform is available: the browser can still show it.
      {Json::array({{{"kind", "native"}, {"platform", "win-x86_64"}, {"depot", "/d.json"}}}), "browser"},
      {Json::array({{{"kind", "browser"}, {"url", "/play/x"}}}), "browser"},
      // Links that do not resolve leave the build unavailable.
      {Json::array({{{"kind", "native"}, {"depot", "//cdn/x.json"}}, {{"kind", "browser"}, {"url", "relative/x"}}}),
       "no build"},
      {Json::array(), "no build"},
      // An unavailable exact-platform build loses to an available "any" one.
      {Json::array({{{"kind", "native"}, {"platform", "linux-x86_64"}},
                    {{"kind", "native"}, {"depot", "/d.json"}, {"version", "2"}}}),
       "2"},
  };
  for (const auto& [builds, column] : cases) {
    // Each case is one title in an otherwise empty reply, so exactly one row is expected.
    Catalog c = read_catalog(Json{{"manifests", Json::array({title("t", builds)})}}, kOrigin, "linux-x86_64");
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(c.rows[0].availability, column) << builds.dump();
  }
}

TEST(Catalog, RowsSkipWhatDoesNotParse) {
  Json reply = {
      {"manifests", Json::array({title("first", Json::array()), Json{{"slug", ""}}, "not an object",
                                 title("second", Json::array({{{"kind", "teleport"}}})), Json{{"slug", "bare"}}})}};
  // Entries with an empty slug, entries that are not objects, and a title with an unknown build
  // kind are dropped. A bare slug still makes a row, with state in-build and the slug as its name.
  Catalog c = read_catalog(reply, kOrigin, "linux-x86_64");
  EXPECT_FALSE(c.serves_none);
  ASSERT_EQ(c.rows.size(), 2u);
  // Fields are padded to 16, 12 and 10 characters with one space after each. For example, "first"
  // gets 11 spaces to reach 16, then the separator.
  EXPECT_EQ(c.rows[0].line(), "first            alpha        no build   first the game");
  EXPECT_EQ(c.rows[1].line(), "bare             in-build     no build   bare");
  EXPECT_FALSE(c.depot_trouble.has_value());

  // Widths count characters, and a long field is never cut.
  CatalogRow wide{"a-slug-longer-than-sixteen", "état", "published", "Ñame", {}};
  // "état" is 4 characters but 5 bytes, so it gets 8 spaces of padding plus the separator.
  EXPECT_EQ(wide.line(), "a-slug-longer-than-sixteen état         published  Ñame");
}

TEST(Catalog, EmptyOrOddRepliesAndTheDepotRoot) {
  for (const Json& reply :
       {Json::object(), Json{{"manifests", Json::object()}}, Json{{"manifests", Json::array()}}, Json::array()}) {
    // A missing or non-array manifests member, or a reply that is not an object, counts as serving
    // nothing.
    EXPECT_TRUE(read_catalog(reply, kOrigin, "linux-x86_64").serves_none) << reply.dump();
  }
  struct Case {
    Json depots;
    std::optional<std::string> trouble;
  };
  // Only reachable set to false yields trouble, carrying the why text or a stock reason. A value
  // of true, or a non-boolean value, yields none.
  const Case cases[] = {
      {{{"reachable", true}, {"why", ""}}, std::nullopt},
      {{{"reachable", false}}, "no reason given"},
      {{{"reachable", false}, {"why", "depot root timed out"}}, "depot root timed out"},
      {{{"reachable", "no"}}, std::nullopt},
  };
  for (const auto& [depots, trouble] : cases) {
    Catalog c = read_catalog(Json{{"manifests", Json::array()}, {"depots", depots}}, kOrigin, "linux-x86_64");
    EXPECT_EQ(c.depot_trouble, trouble) << depots.dump();
  }
}

TEST(Catalog, FetchTellsARefusalFromNoAnswer) {
  std::string unreachable;
  {
    FakeOrigin origin;
    origin.on("GET", "/api/launcher/manifests", Reply::json({{"manifests", Json::array()}}));
    net::OriginClient client;
    auto ok = fetch_catalog(origin.base(), client);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ((*ok)["manifests"], Json::array());

    // The error quotes the status, not the body's error member.
    origin.on("GET", "/api/launcher/manifests", Reply::json({{"error", "catalog is resting"}}, 503));
    auto refused = fetch_catalog(origin.base(), client);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the origin answered 503");
    // The base is kept so it can be dialed after the fake origin is destroyed at the end of this
    // block.
    unreachable = origin.base();
  }
  // The first client ended with the block, so a new one is made.
  net::OriginClient client;
  auto gone = fetch_catalog(unreachable, client);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("could not reach " + unreachable + " — ")) << gone.error();
}

}  // namespace
}  // namespace vey::depot
