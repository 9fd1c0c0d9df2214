// Text that a hostile publisher or origin writes (catalog rows, depot paths, receipts, shard
// lists, pairing replies) never reaches the terminal with a byte that can steer it: no ESC, BEL,
// C1 control or right-to-left override on standard output or standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {

// Sets the window title, rings the bell, clears the screen, moves the cursor up over an earlier
// line, and turns the rest of the line around.
const std::string kHostile =
    "\x1b]0;owned\x07\x1b[2J\x1b[1A\x1b[2K\u202e\xc2\x9b"
    "31m";

// The first byte sequence that could steer a terminal, described, or "" when there is none.
std::string steering_bytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) return "ESC at " + std::to_string(i);
    if (c == 0x07) return "BEL at " + std::to_string(i);
    if (c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      return "C1 at " + std::to_string(i);
    }
    if (text.substr(i, 3) == "\u202e") return "U+202E at " + std::to_string(i);
  }
  return "";
}

void expect_clean(const ProcessResult& r, std::string_view what) {
  EXPECT_EQ(steering_bytes(r.out), "") << what << " stdout:\n" << r.out;
  EXPECT_EQ(steering_bytes(r.err), "") << what << " stderr:\n" << r.err;
  // Something was said, so the check saw the hostile text and not an empty screen.
  EXPECT_FALSE(r.out.empty() && r.err.empty()) << what;
}

class HostileText : public ::testing::Test {
 protected:
  ProcessResult vey(std::vector<std::string> args) {
    args.insert(args.begin(), {"--host", origin.base(), "--platform", "linux-x86_64"});
    ProcessOptions options;
    options.args = std::move(args);
    options.env = isolated_env(box.root());
    options.env["VEY_GAMES"] = box.path("games").string();
    options.env["VEY_STATE"] = box.path("state").string();
    return run_process(vey_binary(), options);
  }

  FakeOrigin origin;
  Sandbox box;
};

TEST_F(HostileText, Catalog) {
  Json manifests = Json::array({
      Json{{"slug", "korvo"}, {"name", "Korvo" + kHostile}, {"state", "early" + kHostile}},
      Json{{"slug", "claims"}, {"publisher_address", "0x" + kHostile}, {"publisher_sig", "0x" + std::string(130, '1')}},
  });
  origin.on("GET", "/api/launcher/manifests",
            Reply::json({{"manifests", manifests}, {"depots", {{"reachable", false}, {"why", "down" + kHostile}}}}));
  auto r = vey({"games"});
  EXPECT_EQ(r.status, 3) << r.err;
  expect_clean(r, "games");
  EXPECT_NE(r.out.find("Korvo·"), std::string::npos) << r.out;

  // --json stays exact: JSON escapes what it carries.
  auto json = vey({"games", "--json"});
  EXPECT_EQ(parse_json(json.out).value()["manifests"][0]["name"], "Korvo" + kHostile);
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
}

TEST_F(HostileText, DepotReceiptAndShardList) {
  // A file:// root, so the depot's hostile path is a real file name on disk.
  const std::string name = "data/" + kHostile + " #ü.pak";
  const std::string content = "payload";
  box.write("files/" + name, content);
  const Json depot = {{"slug", "korvo"},
                      {"build", "7"},
                      {"root", "file://" + box.path("files").string()},
                      {"files",
                       {{{"path", name}, {"sha256", vault::sha256_hex(content)}, {"bytes", content.size()}},
                        {{"path", "run"}, {"sha256", vault::sha256_hex("")}, {"bytes", 0}, {"executable", true}}}},
                      {"launch", {{"exec", "run"}}}};
  box.write("files/run", "");
  origin.on("GET", "/depot.json", Reply::json(depot));
  origin.on("GET", "/shards.json",
            Reply::json({{"servers", {{{"id", "a"}, {"name", "n" + kHostile}, {"addr", "h" + kHostile + ":1"}}}}}));
  const Json manifest = {{"manifest_version", 1},
                         {"slug", "korvo"},
                         {"name", "Korvo" + kHostile},
                         {"servers", {{"url", "/shards.json"}}},
                         {"builds", {{{"kind", "native"}, {"platform", "any"}, {"depot", "/depot.json"}}}}};
  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(manifest));

  auto installed = vey({"install", "korvo", "--allow-insecure"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  expect_clean(installed, "install");
  EXPECT_NE(installed.out.find("data/······31m #ü.pak"), std::string::npos) << installed.out;

  // The receipt now carries the path; break the file so verify names it.
  box.write("games/korvo/7/" + name, "changed");
  for (auto args : std::vector<std::vector<std::string>>{
           {"list"}, {"status", "korvo", "--allow-insecure"}, {"verify", "korvo"}, {"servers", "korvo"}}) {
    auto r = vey(args);
    expect_clean(r, args.front());
  }
}

TEST_F(HostileText, ReceiptWrittenByHand) {
  box.write("games/korvo/1/.vey-install.json", pretty_json({{"slug", "korvo"},
                                                            {"build", "1"},
                                                            {"platform", "any" + kHostile},
                                                            {"files", Json::array()},
                                                            {"launch", {{"exec", "x" + kHostile}}}}));
  for (auto args : std::vector<std::vector<std::string>>{{"list"}, {"play", "korvo", "--dry-run"}}) {
    auto r = vey(args);
    expect_clean(r, args.front());
  }
}

TEST_F(HostileText, PairingReply) {
  origin.on("POST", "/api/signer/start", Reply::json({{"code", "ABCD2345"}, {"secret", "s"}}));
  origin.on("GET", "/api/signer/ABCD2345",
            Reply::json({{"state", "paired"}, {"address", "0x" + kHostile}, {"expires_at", 4102444800}}));
  auto paired = vey({"pair"});
  expect_clean(paired, "pair");

  origin.on("POST", "/api/signer/start", Reply::json({{"code", "AB" + kHostile + "CD"}, {"secret", "s"}}));
  auto coded = vey({"pair"});
  expect_clean(coded, "pair with a hostile code");

  box.write("config/vey/pairing.json", pretty_json({{"address", "0x" + kHostile},
                                                    {"code", "AB" + kHostile},
                                                    {"expires", 4102444800},
                                                    {"host", "h" + kHostile},
                                                    {"secret", "s"}}));
  ::chmod(box.path("config/vey/pairing.json").c_str(), 0600);
  for (auto args : std::vector<std::vector<std::string>>{{"pair", "show"}, {"account"}}) {
    auto r = vey(args);
    expect_clean(r, args.front());
  }
}

}  // namespace
}  // namespace vey::testing
