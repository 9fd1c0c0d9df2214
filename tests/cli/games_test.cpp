// vey games end to end against a fake origin.
#include <gtest/gtest.h>

#include <filesystem>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {

// Runs vey games against a FakeOrigin that serves one reply on the manifests route, then checks
// the printed rows, warnings and exit status. Each row shows the slug, the state (in-build when
// unset), an availability column (a version, browser, or no build) and the name, which falls back
// to the slug. Signature problems appear on an indented line below the row. The vey helper fixes
// host and platform, and serve sets the reply the next run sees. An unreadable depot root adds a
// trailing notice and exit 3.
class Games : public ::testing::Test {
 protected:
  // Host and platform come before the games verb, so availability is always judged for
  // linux-x86_64 whatever machine runs the test.
  ProcessResult vey(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--host", origin.base(), "--platform", "linux-x86_64", "games"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessOptions options;
    options.args = std::move(args);
    options.env = isolated_env(box.root());
    return run_process(vey_binary(), options);
  }
  void serve(const Json& reply, int status = 200) {
    origin.on("GET", "/api/launcher/manifests", Reply::json(reply, status));
  }

  FakeOrigin origin;
  Sandbox box;
};

TEST_F(Games, RowsAvailabilityAndWarnings) {
  Json manifests = Json::array({
      Json{{"slug", "korvo"},
           {"name", "Korvo"},
           {"state", "early"},
           {"builds", Json::array({{{"kind", "native"},
                                    {"platform", "linux-x86_64"},
                                    {"depot", "/depots/korvo.json"},
                                    {"version", "0.9.1"}},
                                   {{"kind", "browser"}, {"url", "/play/korvo"}}})}},
      Json{{"slug", "winonly"},
           {"builds", Json::array({{{"kind", "native"}, {"platform", "win-x86_64"}, {"depot", "/depots/w.json"}}})}},
      Json{{"slug", "broken"}, {"builds", Json::array({{{"kind", "teleport"}}})}},
      Json{{"slug", "halfsigned"}, {"publisher_sig", "0x00"}},
      Json{{"slug", "badsig"}, {"publisher_address", "0xabc"}, {"publisher_sig", "0x1234"}},
  });
  // The depots are reachable, so no notice follows the rows.
  serve({{"manifests", manifests}, {"depots", {{"reachable", true}, {"why", ""}}}});
  auto r = vey();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // broken, whose only build has an unknown kind, gets no row. badsig's 0x1234 is 4 hex characters
  // where 130 are needed.
  EXPECT_EQ(r.out,
            "korvo            early        0.9.1      Korvo\n"
            "winonly          in-build     browser    winonly\n"
            "halfsigned       in-build     no build   halfsigned\n"
            "  ⚠ signature unreadable — carries publisher_sig but names no publisher_address\n"
            "badsig           in-build     no build   badsig\n"
            "  ⚠ signature unreadable — a signature is 65 bytes (130 hex characters); that was 4\n");
}

TEST_F(Games, ExampleTitlesCheckOut) {
  // The committed examples: one signed by its publisher, one unsigned. Neither may warn.
  Json manifests = Json::array();
  for (const char* name : {"lantern.json", "tidepool.json"}) {
    auto text = read_file(std::filesystem::path(VEY_SOURCE_DIR) / "examples/manifests" / name);
    ASSERT_TRUE(text.has_value()) << name;
    manifests.push_back(*parse_json(*text));
  }
  serve({{"manifests", manifests}});
  auto r = vey();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "lantern          beta         browser    Lantern Keep\n"
            "tidepool         prototype    no build   Tidepool\n");
}

TEST_F(Games, MismatchNamesBothAddresses) {
  // A valid signature, but over another text ("Some data"), so it recovers some other key.
  Json doc = {{"slug", "renamed"}, {"name", "Original"}};
  doc["publisher_address"] = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  doc["publisher_sig"] =
      "0xb91467e570a6466aa9e9876cbcd013baba02900b8979d43fe208a4a4f339f5fd"
      "6007e74cd82e037b800186422fc2da167c747ef045e5d18a5f5d4300f8e1a0291c";
  serve({{"manifests", Json::array({doc})}});
  auto r = vey();
  EXPECT_EQ(r.status, 0);
  // Skips the row line; the warning beneath it must name the claimed address and the one the
  // signature recovers to.
  auto lines = r.out.substr(r.out.find('\n') + 1);
  EXPECT_TRUE(
      lines.starts_with("  ⚠ SIGNATURE MISMATCH — claims "
                        "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23, signed by 0x"))
      << r.out;
}

TEST_F(Games, DepotRootUnreadableExitsThree) {
  serve({{"manifests", Json::array({{{"slug", "solo"}}})}, {"depots", {{"reachable", false}}}});
  auto r = vey();
  // An unreadable depot root still prints the rows but exits 3; with no why given, the notice says
  // no reason was given.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "solo             in-build     no build   solo\n"
            "\n"
            "! the origin could not read its depot root — no reason given\n"
            "  a native row missing here means UNKNOWN, not unpublished.\n");

  serve({{"manifests", Json::array({{{"slug", "solo"}}})},
         {"depots", {{"reachable", false}, {"why", "bucket permissions"}}}});
  // A why from the origin replaces the no-reason wording.
  EXPECT_NE(vey().out.find("depot root — bucket permissions\n"), std::string::npos);
}

TEST_F(Games, NothingServedJsonAndFailures) {
  // An object or an empty array of manifests both count as nothing served. With nothing listed, an
  // unreadable depot root adds no notice and the exit stays 0.
  for (const Json& reply : {Json{{"manifests", Json::object()}}, Json{{"manifests", Json::array()}},
                            Json{{"manifests", Json::array()}, {"depots", {{"reachable", false}}}}}) {
    serve(reply);
    auto r = vey();
    EXPECT_EQ(r.status, 0) << reply.dump();
    EXPECT_EQ(r.out, origin.base() + " serves no manifests\n");
  }

  Json reply = {{"manifests", Json::array({{{"slug", "x"}}})}, {"depots", {{"reachable", false}}}};
  serve(reply);
  auto json = vey({"--json"});
  EXPECT_EQ(json.status, 0);
  // --json prints the origin's reply pretty-printed and otherwise unchanged.
  EXPECT_EQ(json.out, pretty_json(reply) + "\n");

  // An origin that answered is not "could not reach"; a refused GET's body is not read.
  serve({{"error", "the catalog is being rebuilt"}}, 503);
  auto refused = vey();
  // A 503 exits 1, and the reply's error text is not shown.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vey: the origin answered 503\n");
}

TEST(GamesUnreachable, SaysItCouldNotReach) {
  // The FakeOrigin is destroyed at the closing brace, leaving a base URL where nothing is expected
  // to answer.
  std::string base;
  { base = FakeOrigin().base(); }
  Sandbox box;
  ProcessOptions options;
  options.args = {"--host", base, "games"};
  options.env = isolated_env(box.root());
  auto r = run_process(vey_binary(), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vey: could not reach " + base + " — ")) << r.err;
}

}  // namespace
}  // namespace vey::testing
