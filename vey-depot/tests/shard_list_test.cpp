/*
 * Tests for the shard list and shard status parsers and for the shard list fetch. parse_shard_list
 * takes a JSON body and returns either the rows or one error string. A single bad row refuses the
 * whole list. Structural faults carry the prefix "the shard list did not parse: ", while value
 * checks on a row name it as "shard row N", adding the id in parentheses in the later checks. The
 * fetch test pairs a delayed FakeOrigin reply with an OriginClient whose two agent limits differ
 * widely, which shows which limit the fetch obeys. parse_shard_status is accepted only when its
 * counts are consistent.
 */
#include "vey/depot/shard_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vey/testing/fake_origin.h"

namespace vey::depot {
namespace {

// One list with a single row built from `row` (a JSON object body without braces).
std::string list_of(const std::string& row) {
  // Wraps a row body in the list shape: list_of("\"id\": \"a\"") gives {"servers": [{"id": "a"}]}.
  return R"({"servers": [{)" + row + "}]}";
}

// The three members every row needs here. Cases append optional members after it, starting with a
// comma.
const std::string kRow = R"("id": "eu-1", "name": "Harbour", "addr": "eu.example:7777")";

TEST(ParseShardList, ReadsRowsWithOptionalMembers) {
  // The first row carries an unknown member "extra", which does not refuse the list. In the second
  // row, null players and null map come back as nullopt rather than as errors.
  auto shards = parse_shard_list(R"({"servers": [
      {"id": "eu-1", "name": "Harbour", "addr": "eu.example:7777", "players": 3, "max_players": 16,
       "map": "docks", "ping_ms": 20, "status_url": "https://eu.example/status", "extra": true},
      {"id": "us-1", "name": "Plains", "addr": "[::1]:7000", "players": null, "map": null}]})");
  ASSERT_TRUE(shards) << shards.error();
  ASSERT_EQ(shards->size(), 2u);
  EXPECT_EQ((*shards)[0].players, 3);
  EXPECT_EQ((*shards)[0].map, "docks");
  EXPECT_EQ((*shards)[0].status_url, "https://eu.example/status");
  // 3 players against 16 max_players is not full.
  EXPECT_FALSE((*shards)[0].full());
  EXPECT_EQ((*shards)[1].players, std::nullopt);
  EXPECT_EQ((*shards)[1].map, std::nullopt);
  // An empty servers array is a valid, empty list.
  EXPECT_TRUE(parse_shard_list(R"({"servers": []})")->empty());
}

TEST(ParseShardList, RefusesTheWholeListWithTheRowsReason) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::string parse = "the shard list did not parse: ";
  std::string rows65 = R"({"servers": [)";
  // 65 copies of kRow joined by commas, one row over the 64-row cap.
  for (int i = 0; i < 65; ++i) rows65 += std::string(i ? "," : "") + "{" + kRow + "}";
  rows65 += "]}";
  // The cases run from whole-body checks (size, JSON, shape, row count) through member types to
  // per-row value checks. The first body is 65537 spaces, one byte over the cap, so it is refused
  // on size before it is parsed. The truncated-JSON case expects only the prefix without its
  // trailing space, ending in ':'.
  const std::vector<Case> cases = {
      {std::string(65537, ' '), "the shard list is 65537 bytes, over the 65536-byte cap"},
      {"{\"servers\": [", parse.substr(0, parse.size() - 1)},
      {"[]", "the shard list is not an object with a \"servers\" key"},
      {R"({"shards": []})", "the shard list is not an object with a \"servers\" key"},
      {R"({"servers": {}})", parse + "servers is not an array"},
      {rows65, "the shard list has 65 rows, over the 64 cap"},
      {R"({"servers": [7]})", parse + "servers[0] is not an object"},
      {list_of(R"("id": "a", "name": "b")"), parse + "servers[0] has no addr"},
      {list_of(R"("id": 5, "name": "b", "addr": "h:1")"), parse + "servers[0].id is not a string"},
      {list_of(kRow + R"(, "players": "12")"), parse + "servers[0].players is not an integer"},
      {list_of(kRow + R"(, "max_players": 1.5)"), parse + "servers[0].max_players is not an integer"},
      {list_of(kRow + R"(, "map": 3)"), parse + "servers[0].map is not a string"},
      {list_of(R"("id": "  ", "name": "b", "addr": "h:1")"), "shard row 0: id is empty"},
      {list_of(R"("id": "a", "name": ")" + std::string(97, 'n') + R"(", "addr": "h:1")"),
       "shard row 0: name is over the 96-byte cap"},
      {list_of(kRow + R"(, "map": "")"), "shard row 0: map is empty"},
      {list_of(R"("id": "eu-1", "name": "b", "addr": "::1:7777")"),
       "shard row 0 (eu-1): ::1:7777 looks like a bare IPv6 address; bracket it as [::1]:7777"},
      {list_of(R"("id": "eu-1", "name": "b", "addr": "h:0")"), "shard row 0 (eu-1): h:0 has port 0"},
      {list_of(kRow + R"(, "status_url": ")" + std::string(257, 'u') + "\""),
       "shard row 0 (eu-1): status_url is over the 256-byte cap"},
      {list_of(kRow + R"(, "status_url": "")"), "shard row 0 (eu-1): status_url is empty"},
      {list_of(kRow + R"(, "status_url": "https://a b/")"),
       "shard row 0 (eu-1): status_url https://a b/ contains whitespace"},
      {list_of(kRow + R"(, "status_url": "file:///etc/passwd")"),
       "shard row 0 (eu-1): status_url file:///etc/passwd is not an http(s) url"},
      {list_of(kRow + R"(, "status_url": "https:///status")"),
       "shard row 0 (eu-1): status_url https:///status has no host"},
      {list_of(kRow + R"(, "status_url": "http://user@:80/s")"),
       "shard row 0 (eu-1): status_url http://user@:80/s has no host"},
  };
  for (const auto& [body, error] : cases) {
    auto got = parse_shard_list(body);
    ASSERT_FALSE(got) << body.substr(0, 120);
    // An expected error ending in ':' is matched as a prefix only, because the JSON parser's own
    // wording follows it.
    if (error.ends_with(':')) {
      EXPECT_TRUE(got.error().starts_with(error)) << got.error();
    } else {
      // The body is cut to 120 bytes in the failure message so the 65537-byte case stays readable.
      EXPECT_EQ(got.error(), error) << body.substr(0, 120);
    }
  }
}

TEST(ParseShardList, SecondRowIsCountedFromZero) {
  // The second row's addr "h" has no colon, so it fails the port check. The row is reported as 1,
  // because rows are counted from zero.
  auto got = parse_shard_list(R"({"servers": [{"id": "a", "name": "A", "addr": "h:1"},
                                               {"id": "b", "name": "B", "addr": "h"}]})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "shard row 1 (b): h has no port — expected host:port");
}

TEST(FetchShardList, TakesTheQuickAgentsLimit) {
  testing::FakeOrigin origin;
  testing::Reply slow = testing::Reply::text(list_of(kRow), 200, "application/json");
  // The reply arrives after 1.5 s. This is past the 0.2 s quick limit but well inside the 30 s
  // normal limit, so the fetch fails only if it uses the quick limit.
  slow.delay = std::chrono::milliseconds(1500);
  origin.on("GET", "/shards.json", slow);
  net::OriginClient client(Environment::fixed({}), net::AgentLimits{.normal_seconds = 30, .quick_seconds = 0.2});
  auto got = fetch_shard_list(origin.base() + "/shards.json", client);
  ASSERT_FALSE(got) << "the list waited for the normal agent's limit";
  // A timeout is reported as "could not reach <url> — " followed by the client's reason.
  EXPECT_TRUE(got.error().starts_with("could not reach " + origin.base() + "/shards.json — ")) << got.error();
}

TEST(ParseShardStatus, AcceptsOnlyNumbersThatAddUp) {
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {R"({"players": 12, "max_players": 12, "tick": 64.5})", ""},
      {R"({"players": 0, "max_players": 1, "tick": 20})", ""},
      {R"({"players": 13, "max_players": 12, "tick": 64})", "status: 13 players over a cap of 12"},
      {R"({"players": 0, "max_players": 0, "tick": 64})", "status: max_players is 0"},
      {R"([1, 2])", "status: top level is not an object"},
      {R"({"players": 1, "tick": 64})", "status: max_players is missing"},
      {R"({"players": -1, "max_players": 4, "tick": 64})", "status: players is not a count"},
      {R"({"players": 1, "max_players": 4})", "status: tick is missing"},
      {R"({"players": 1, "max_players": 4, "tick": "fast"})", "status: tick is not a number"},
      {"{\"players\": 1, \"max_players\": 4, \"tick\": 1, \"pad\": \"" + std::string(5000, 'x') + "\"}",
       "status is 5054 bytes, over the 4096-byte cap"},
  };
  for (const auto& [body, error] : cases) {
    auto got = parse_shard_status(body);
    // Success maps to the empty string, so one comparison covers both accepted and refused bodies.
    EXPECT_EQ(got ? std::string() : got.error(), error) << body.substr(0, 80);
  }
  // Text that is not JSON still gets the "status: " prefix, followed by the parser's own message.
  EXPECT_TRUE(parse_shard_status("not json").error().starts_with("status: "));
}

}  // namespace
}  // namespace vey::depot
