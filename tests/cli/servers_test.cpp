// `vey servers` and `vey join` end to end against a fake origin that serves the manifest, the
// shard list and the shards' own status documents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "digits_pattern.h"
#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {

// This is the minimal row. Tests add players, max_players, map and status_url where a case needs
// them.
Json shard(std::string id, std::string name, std::string addr) {
  return {{"id", std::move(id)}, {"name", std::move(name)}, {"addr", std::move(addr)}};
}

// The manifest route reads the `manifest` member when each request arrives, so a test can edit
// `f.manifest` after construction and the next run sees the change.
struct ServersFixture {
  FakeOrigin origin;
  Sandbox box;
  Json manifest = {
      {"slug", "korvo"}, {"name", "Korvo"}, {"servers", {{"url", "/shards.json"}}}, {"builds", Json::array()}};

  ServersFixture() {
    origin.on("GET", "/api/launcher/manifest/korvo", [this](const RecordedRequest&) { return Reply::json(manifest); });
  }

  std::string url(std::string_view path) const { return origin.base() + std::string(path); }

  // `--host` goes in front of the caller's arguments. VEY_GAMES and VEY_STATE point inside the
  // sandbox, which is where the join tests place their installs.
  ProcessResult vey(std::vector<std::string> args) {
    args.insert(args.begin(), {"--host", origin.base()});
    ProcessOptions options;
    options.args = std::move(args);
    options.env = isolated_env(box.root());
    options.env["VEY_GAMES"] = box.path("games").string();
    options.env["VEY_STATE"] = box.path("state").string();
    return run_process(vey_binary(), options);
  }
};

// Each shard's status reply tests one rule. eu's 12/12 is consistent, so it replaces the list's
// 3/16 and marks the shard full. us's 20/10 has more players than room, so the list's ?/8 stays.
// ap's 0/0 is not taken either, which leaves "?". sa's padded reply falls back to the list's 4.
// af's status path has no route.
TEST(Servers, LiveNumbersReplaceTheListsOwnOnlyWhenTheyAddUp) {
  ServersFixture f;
  Json full = shard("eu-1", "Harbour", "eu.example:7777");
  full["players"] = 3;
  full["max_players"] = 16;
  full["map"] = "docks";
  full["status_url"] = f.url("/status/eu");
  // The long name is cut to a column with a trailing ellipsis, and the bracketed IPv6 address is
  // kept as written.
  Json lying = shard("us-1", "The Very Long Shard Name Of Us", "[::1]:7000");
  lying["max_players"] = 8;
  lying["status_url"] = f.url("/status/us");
  // The escape byte shows as "·" in the table, while the JSON output below keeps it raw.
  Json empty_cap = shard("ap-1", "Tokyo\x1b[31mRed", "ap.example:7001");
  empty_cap["status_url"] = f.url("/status/ap");
  Json big = shard("sa-1", "Lima", "sa.example:7002");
  big["players"] = 4;
  big["status_url"] = f.url("/status/sa");
  Json gone = shard("af-1", "Cairo", "af.example:7003");
  gone["status_url"] = f.url("/status/none");
  f.origin.on("GET", "/shards.json", Reply::json({{"servers", {full, lying, empty_cap, big, gone}}}));
  f.origin.on("GET", "/status/eu", Reply::json({{"players", 12}, {"max_players", 12}, {"tick", 64}}));
  f.origin.on("GET", "/status/us", Reply::json({{"players", 20}, {"max_players", 10}, {"tick", 64}}));
  f.origin.on("GET", "/status/ap", Reply::json({{"players", 0}, {"max_players", 0}, {"tick", 64}}));
  f.origin.on(
      "GET", "/status/sa",
      Reply::text("{\"players\": 1, \"max_players\": 2, \"tick\": 1, \"pad\": \"" + std::string(5000, 'x') + "\"}", 200,
                  "application/json"));

  auto r = f.vey({"servers", "korvo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The 21 spaces indent each shard's join link beneath its row.
  const std::string pad(21, ' ');
  EXPECT_EQ(r.out, "Harbour                  12/12  eu.example:7777              docks\n" + pad +
                       "vey://join/korvo/eu.example:7777\n"
                       "The Very Long Shard…       ?/8  [::1]:7000                   \n" +
                       pad +
                       "vey://join/korvo/[::1]:7000\n"
                       "Tokyo·Red                    ?  ap.example:7001              \n" +
                       pad +
                       "vey://join/korvo/ap.example:7001\n"
                       "Lima                         4  sa.example:7002              \n" +
                       pad +
                       "vey://join/korvo/sa.example:7002\n"
                       "Cairo                        ?  af.example:7003              \n" +
                       pad + "vey://join/korvo/af.example:7003\n");
  // The status URL that has no route is still requested exactly once in the run, and its failure
  // costs only the live numbers.
  EXPECT_EQ(f.origin.count("GET", "/status/none"), 1u);

  r = f.vey({"servers", "korvo", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  Json out = Json::parse(r.out);
  EXPECT_EQ(out["slug"], "korvo");
  EXPECT_EQ(out["servers_url"], f.url("/shards.json"));
  ASSERT_EQ(out["servers"].size(), 5u);
  EXPECT_EQ(out["servers"][0], Json({{"addr", "eu.example:7777"},
                                     {"full", true},
                                     {"id", "eu-1"},
                                     {"link", "vey://join/korvo/eu.example:7777"},
                                     {"map", "docks"},
                                     {"max_players", 12},
                                     {"name", "Harbour"},
                                     {"players", 12}}));
  // The lying shard keeps the list's max of 8 and reports null players, so the table's "?" becomes
  // null in JSON.
  EXPECT_EQ(out["servers"][1]["players"], nullptr);
  EXPECT_EQ(out["servers"][1]["max_players"], 8);
  EXPECT_EQ(out["servers"][1]["full"], false);
  EXPECT_EQ(out["servers"][1]["map"], nullptr);
  EXPECT_EQ(out["servers"][2]["name"], "Tokyo\x1b[31mRed");  // JSON escapes it; no cleaning needed
  // Keys come out in alphabetical order with two-space indents: "servers" sorts before
  // "servers_url" and "slug", and "addr" sorts first in a row.
  EXPECT_TRUE(r.out.starts_with("{\n  \"servers\": [\n    {\n      \"addr\"")) << r.out.substr(0, 80);
}

TEST(Servers, NoListNoRowsAndFailures) {
  ServersFixture f;
  f.origin.on("GET", "/shards.json", Reply::json({{"servers", Json::array()}}));
  auto r = f.vey({"servers", "korvo"});
  EXPECT_EQ(r.out, "Korvo lists no shards up\n");

  struct Case {
    Reply reply;
    std::string err;
  };
  // The rows are built as raw text: 65 tiny rows, one over the 64-row cap, yet far under the byte
  // cap.
  std::string rows65 = "{\"servers\": [";
  for (int i = 0; i < 65; ++i) rows65 += std::string(i ? "," : "") + shard("s", "S", "h:1").dump();
  rows65 += "]}";
  const std::string at = "vey: " + f.url("/shards.json") + ": ";
  // A 70000-byte body and an endless stream both report 65537 bytes, so reading stops one byte
  // past the 65536 cap and never reads more. Every failure goes to standard error with the list
  // URL as prefix.
  const std::vector<Case> cases = {
      {Reply::bytes(70000), at + "the shard list is 65537 bytes, over the 65536-byte cap\n"},
      {Reply::endless_stream(), at + "the shard list is 65537 bytes, over the 65536-byte cap\n"},
      {Reply::text(rows65, 200, "application/json"), at + "the shard list has 65 rows, over the 64 cap\n"},
      {Reply::json({{"servers", {shard("eu\x1b]0;x\x07", "A", "h:0")}}}), at + "shard row 0 (eu·): h:0 has port 0\n"},
      {Reply::json({{"shards", Json::array()}}), at + "the shard list is not an object with a \"servers\" key\n"},
      {Reply::empty(404), at + "the origin answered 404\n"},
  };
  // The route is re-registered on each pass, so each run sees only that case's reply.
  for (const auto& [reply, err] : cases) {
    f.origin.on("GET", "/shards.json", reply);
    r = f.vey({"servers", "korvo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
  }

  // Nothing listens on loopback port 1. Only the prefix is checked, because the text after the
  // dash comes from the network error.
  f.manifest["servers"]["url"] = "http://127.0.0.1:1/shards.json";
  r = f.vey({"servers", "korvo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vey: could not reach http://127.0.0.1:1/shards.json — ")) << r.err;

  // A manifest without `servers` is not an error: the run exits 0, and in JSON the list is empty
  // and servers_url is null.
  f.manifest.erase("servers");
  r = f.vey({"servers", "korvo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Korvo publishes no shard list\n"
            "  it would set `servers.url` in its manifest — the list is the game's to serve, not ours to invent\n");
  r = f.vey({"servers", "korvo", "--json"});
  EXPECT_EQ(r.out, "{\n  \"servers\": [],\n  \"servers_url\": null,\n  \"slug\": \"korvo\"\n}\n");
}

// The install is faked with a shell script that writes its arguments to game.out, plus a receipt
// whose launch arguments hold the {server} placeholder.
TEST(Join, PlaysTheTitleAgainstTheLinksShard) {
  ServersFixture f;
  f.box.write("games/korvo/b1/bin/game", "#!/bin/sh\nprintf '%s\\n' \"$@\" > game.out\n");
  ::chmod(f.box.path("games/korvo/b1/bin/game").c_str(), 0755);
  Json receipt = {{"slug", "korvo"},
                  {"build", "b1"},
                  {"files", Json::array({{{"path", "bin/game"}, {"executable", true}}})},
                  {"launch", {{"exec", "bin/game"}, {"args", {"--connect={server}"}}}}};
  f.box.write("games/korvo/b1/.vey-install.json", pretty_json(receipt));

  // A bare link is how the desktop starts us; the scheme and the word join ignore case.
  auto r = f.vey({"VEY://JOIN/korvo/[%3A%3A1]%3A7777"});
  // The link's %3A escapes decode to ':', giving the address [::1]:7777.
  EXPECT_EQ(r.status, 0) << r.err;
  // match_digits lets each "#" stand for digits, here the pid and the seconds played.
  EXPECT_TRUE(match_digits(r.out, "joining korvo on [::1]:7777\nplaying korvo build b1 (pid #)\nplayed #s\n")) << r.out;
  // game.out appears in the build directory, so the game ran there, with {server} replaced by the
  // link's address.
  EXPECT_EQ(f.box.read("games/korvo/b1/game.out"), "--connect=[::1]:7777\n");

  // `--dry-run` prints the command instead of running it, and the link's address wins over
  // `--server`.
  r = f.vey({"join", "vey://join/korvo/host:7777", "--dry-run", "--server", "ignored:1"});
  EXPECT_EQ(r.out,
            "joining korvo on host:7777\n" + f.box.path("games/korvo/b1/bin/game").string() + " --connect=host:7777\n");
}

TEST(Join, BadLinksStartNothingAndMissingInstallsGetAHint) {
  ServersFixture f;
  // A link path with a third segment is rejected before anything starts, with nothing on standard
  // output.
  auto r = f.vey({"join", "vey://join/korvo/host:7777/extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vey: a join link names a title and an address and nothing else — expected "
            "vey://join/<title>/host:port\n");
  // An unbracketed IPv6 address is refused, and the error shows the bracketed form.
  r = f.vey({"vey://join/korvo/::1:7777"});
  EXPECT_EQ(r.err, "vey: ::1:7777 looks like a bare IPv6 address; bracket it as [::1]:7777\n");
  // The escape sequence in the slug is shown as "·" in the error text.
  r = f.vey({"join", "vey://join/ko\x1b[2Jrvo/host:1"});
  EXPECT_EQ(r.err, "vey: ko\u00b7rvo is not a title slug — letters, digits, - and _ only\n");
  r = f.vey({"join"});
  EXPECT_EQ(r.err, "vey: needs a join link\n");

  // The link is valid, so "joining" is printed before the missing install stops the run with an
  // install hint.
  r = f.vey({"join", "vey://join/korvo/host:7777"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "joining korvo on host:7777\n");
  EXPECT_EQ(r.err,
            "vey: Korvo has no published build to start\n"
            "  the link is good — install it first: vey install korvo\n");
}

}  // namespace
}  // namespace vey::testing
