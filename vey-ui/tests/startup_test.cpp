// Start-up settings from the environment, and the newer-client check.
#include "vey/ui/startup.h"

#include <gtest/gtest.h>

#include <array>

#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::ui {
namespace {
using testing::FakeOrigin;
using testing::Reply;

// Checks read_startup, which derives the origin, the install root and keystore facts from a fixed
// environment and a default origin. Also checks newer_client, which asks the origin's launcher
// endpoint for a client version. The install root is VEY_GAMES when that is set and non-empty,
// else XDG_DATA_HOME/vey/games, else HOME/.local/share/vey/games.
TEST(Startup, OriginAndInstallRoot) {
  testing::Sandbox box;
  const std::string home = box.path("home").string();
  auto plain = read_startup(Environment::fixed({{"HOME", home}}), "https://origin.example");
  EXPECT_EQ(plain.host, "https://origin.example");
  EXPECT_EQ(plain.install_root, box.path("home/.local/share/vey/games"));
  EXPECT_FALSE(plain.has_keystore);

  // VEY_HOST is used exactly as given, trailing slash and all.
  auto set = read_startup(Environment::fixed({{"HOME", home},
                                              {"VEY_HOST", "http://127.0.0.1:9/"},
                                              {"VEY_GAMES", "/srv/games"},
                                              {"XDG_DATA_HOME", "/data"}}),
                          "https://origin.example");
  EXPECT_EQ(set.host, "http://127.0.0.1:9/");
  EXPECT_EQ(set.install_root, "/srv/games");
  auto xdg = read_startup(Environment::fixed({{"HOME", home}, {"XDG_DATA_HOME", "/data"}}), "x");
  EXPECT_EQ(xdg.install_root, "/data/vey/games");
  // An empty VEY_GAMES counts as unset.
  auto empty = read_startup(Environment::fixed({{"HOME", home}, {"VEY_GAMES", ""}}), "x");
  EXPECT_EQ(empty.install_root, box.path("home/.local/share/vey/games"));
}

TEST(Startup, KeystoreAddress) {
  testing::Sandbox box;
  // An address of 40 hex digits, with or without 0x, comes back lowercased with 0x in front. A
  // short address or none gives no address, while has_keystore stays true.
  const std::array<std::pair<const char*, std::optional<std::string>>, 4> cases{{
      {R"({"address": "9A1F0C7E3B5D2A4C6E8F0A1B3C5D7E9F1A2B3C4D"})", "0x9a1f0c7e3b5d2a4c6e8f0a1b3c5d7e9f1a2b3c4d"},
      {R"({"address": "0x9a1f0c7e3b5d2a4c6e8f0a1b3c5d7e9f1a2b3c4d"})", "0x9a1f0c7e3b5d2a4c6e8f0a1b3c5d7e9f1a2b3c4d"},
      {R"({"address": "9a1f0c7e"})", std::nullopt},
      {R"({"crypto": {}})", std::nullopt},
  }};
  for (const auto& [text, address] : cases) {
    const auto path = box.write("keystore.json", text);
    // VEY_KEYSTORE alone points read_startup at the file; no HOME is set in these cases.
    auto s = read_startup(Environment::fixed({{"VEY_KEYSTORE", path.string()}}), "x");
    EXPECT_TRUE(s.has_keystore);
    EXPECT_EQ(s.address, address) << text;
  }
}

TEST(Startup, NewerClient) {
  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
  // Only the string version "0.7.0" is reported as newer. The lower versions here, a numeric
  // version and a reply without a client object all give nothing.
  const std::array<std::pair<Json, std::optional<std::string>>, 5> cases{{
      {{{"client", {{"version", "0.7.0"}}}}, "0.7.0"},
      {{{"client", {{"version", "0.6.1"}}}}, std::nullopt},
      {{{"client", {{"version", "0.6.0"}}}}, std::nullopt},
      {{{"client", {{"version", 7}}}}, std::nullopt},
      {{{"server", {{"version", "9.9.9"}}}}, std::nullopt},
  }};
  for (const auto& [reply, newer] : cases) {
    origin.on("GET", "/api/launcher", Reply::json(reply));
    EXPECT_EQ(newer_client(origin.base(), client), newer) << reply.dump();
  }
  // An error status from the launcher endpoint also gives nothing rather than an error.
  origin.on("GET", "/api/launcher", Reply::json({{"error", "down"}}, 503));
  EXPECT_EQ(newer_client(origin.base(), client), std::nullopt);
}

}  // namespace
}  // namespace vey::ui
