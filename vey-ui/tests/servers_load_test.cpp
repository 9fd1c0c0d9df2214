// The Servers window's load outcomes against a fake origin, and what each row shows.
#include "vey/ui/servers_load.h"

#include <gtest/gtest.h>

#include <array>

#include "vey/testing/fake_origin.h"

namespace vey::ui {
namespace {
using testing::FakeOrigin;
using testing::Reply;

// Checks load_servers against a FakeOrigin. The title's manifest may name a shard list, the list
// is fetched under a size cap, and a shard's live numbers come from its status URL. Each outcome
// is no_list, failure or list; a failure records whether the origin answered, the URL that failed
// and the error text. players_text, full() and row_join_link are then checked on single shards.
class ServersLoad : public ::testing::Test {
 protected:
  void manifest_with_list() {
    origin.on("GET", "/api/launcher/manifest/korvo",
              Reply::json({{"slug", "korvo"}, {"name", "Korvo"}, {"servers", {{"url", "/korvo/shards.json"}}}}));
  }
  // The same client is passed in both client positions.
  ServersOutcome load() { return load_servers(origin.base(), "korvo", client, client); }

  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
};

TEST_F(ServersLoad, NoListAnd404AndUnreachable) {
  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json({{"slug", "korvo"}, {"name", "Korvo"}}));
  // A manifest without "servers" is not a failure; it gives no_list.
  EXPECT_EQ(load().kind, ServersOutcomeKind::no_list);

  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json({{"error", "no title korvo"}}, 404));
  ServersOutcome missing = load();
  EXPECT_EQ(missing.kind, ServersOutcomeKind::failure);
  // answered is true because the origin did reply, even though it replied with an error status.
  EXPECT_TRUE(missing.answered);
  EXPECT_EQ(missing.url, origin.base() + "/api/launcher/manifest/korvo");
  EXPECT_EQ(missing.error, "the origin answered 404");

  net::OriginClient nowhere{Environment::fixed({}), net::AgentLimits{2, 1}};
  ServersOutcome unreachable = load_servers("http://127.0.0.1:1", "korvo", nowhere, nowhere);
  EXPECT_EQ(unreachable.kind, ServersOutcomeKind::failure);
  // Nothing replied here, and the failure still takes the minimum list height.
  EXPECT_FALSE(unreachable.answered);
  EXPECT_EQ(servers_list_height(unreachable), 120);
}

TEST_F(ServersLoad, ListSizeLimits) {
  manifest_with_list();
  const std::string list_url = origin.base() + "/korvo/shards.json";
  // One byte over the cap gives a size error naming the exact count and the cap. Two bytes over
  // gives a read error instead. Both keep answered true.
  origin.on("GET", "/korvo/shards.json", Reply::bytes(depot::kShardListCap + 1));
  ServersOutcome at_limit = load();
  EXPECT_EQ(at_limit.kind, ServersOutcomeKind::failure);
  EXPECT_TRUE(at_limit.answered);
  EXPECT_EQ(at_limit.url, list_url);
  EXPECT_EQ(at_limit.error, "the shard list is 65537 bytes, over the 65536-byte cap");

  origin.on("GET", "/korvo/shards.json", Reply::bytes(depot::kShardListCap + 2));
  ServersOutcome longer = load();
  EXPECT_EQ(longer.kind, ServersOutcomeKind::failure);
  EXPECT_TRUE(longer.answered);
  EXPECT_TRUE(longer.error.starts_with("could not read the reply")) << longer.error;
}

TEST_F(ServersLoad, RowsWithLiveNumbers) {
  manifest_with_list();
  // An empty list is still a list, and the list's URL is recorded.
  origin.on("GET", "/korvo/shards.json", Reply::json({{"servers", Json::array()}}));
  ServersOutcome empty = load();
  EXPECT_EQ(empty.kind, ServersOutcomeKind::list);
  EXPECT_TRUE(empty.shards.empty());
  EXPECT_EQ(empty.url, origin.base() + "/korvo/shards.json");

  origin.on(
      "GET", "/korvo/shards.json",
      Reply::json(
          {{"servers",
            Json::array(
                {{{"id", "eu-1"},
                  {"name", "ann@eu"},
                  {"addr", "127.0.0.1:7000"},
                  {"players", 12},
                  {"max_players", 12},
                  {"status_url", origin.base() + "/status/eu-1"}},
                 {{"id", "us-1"}, {"name", "US"}, {"addr", "127.0.0.1:7001"}, {"players", 12}, {"max_players", 12}},
                 {{"id", "x"},
                  {"name", "X"},
                  {"addr", "127.0.0.1:7002"},
                  {"status_url", origin.base() + "/status/broken"}}})}}));
  // eu-1's status replaces its listed 12/12 with 3/12. us-1 has no status URL and keeps its listed
  // numbers, which make it full. x's status is not JSON and x listed no numbers, so it shows "?".
  origin.on("GET", "/status/eu-1", Reply::json({{"players", 3}, {"max_players", 12}, {"tick", 30}}));
  origin.on("GET", "/status/broken", Reply::text("not json"));
  ServersOutcome rows = load();
  ASSERT_EQ(rows.kind, ServersOutcomeKind::list);
  ASSERT_EQ(rows.shards.size(), 3u);
  EXPECT_EQ(players_text(rows.shards[0]), "3/12");
  EXPECT_FALSE(rows.shards[0].full());
  EXPECT_EQ(players_text(rows.shards[1]), "12/12");
  EXPECT_TRUE(rows.shards[1].full());
  EXPECT_EQ(players_text(rows.shards[2]), "?");
  // Three rows give 162, the same height three empty shards give in the layout test.
  EXPECT_EQ(servers_list_height(rows), 162);
}

TEST(ServersRow, PlayersAndLinks) {
  // players_text shows only what is known: "?" for an unknown count, and no "/max" when the
  // maximum is unset.
  depot::Shard s;
  EXPECT_EQ(players_text(s), "?");
  s.max_players = 8;
  EXPECT_EQ(players_text(s), "?/8");
  s.players = 2;
  EXPECT_EQ(players_text(s), "2/8");
  s.max_players.reset();
  EXPECT_EQ(players_text(s), "2");

  // The address is trimmed and the slug lowercased; an address without a port gives no link.
  EXPECT_EQ(row_join_link("korvo", " 127.0.0.1:7000 "), "vey://join/korvo/127.0.0.1:7000");
  EXPECT_EQ(row_join_link("Korvo", "eu.example:7000"), "vey://join/korvo/eu.example:7000");
  EXPECT_FALSE(row_join_link("korvo", "no-port"));
}

}  // namespace
}  // namespace vey::ui
