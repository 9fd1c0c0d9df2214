/*
 * Checks the two input rules that prove relies on: game slugs and server domains. Slug cases mark
 * the bounds: 1 to 64 characters of ASCII letters, digits, dash and underscore. Empty, 65
 * characters, a space and a non-ASCII letter are all refused with one shared error tail. Each
 * server case trips one rule, and refusals are matched by their prefix.
 */
#include "vey/vault/prove_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace vey::vault {
namespace {

TEST(ProveChecks, GameSlug) {
  for (const std::string& ok :
       {std::string("korvo"), std::string("a"), std::string("Korvo_2-x"), std::string(64, 'k')}) {
    EXPECT_TRUE(check_game_slug(ok)) << ok;
  }
  for (const std::string& bad : {std::string(), std::string(65, 'k'), std::string("kor vo"), std::string("kör")}) {
    auto refused = check_game_slug(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(
        refused.error().ends_with(" is not a slug — letters, digits, dash and underscore, up to 64 characters"));
  }
  // The full text quotes the offending slug at its start.
  EXPECT_EQ(check_game_slug("a/b").error(),
            "\"a/b\" is not a slug — letters, digits, dash and underscore, up to 64 characters");
}

TEST(ProveChecks, ServerRulesInOrder) {
  struct Case {
    std::string server;
    std::string error_start;  // empty: accepted
  };
  // Order matters: "korvo.example:" fails on its port before the hostname rule is reached. ":7777"
  // has a numeric port but an empty host, so it fails as a hostname. Leading zeros in a port are
  // accepted.
  const Case cases[] = {
      {"eu1.korvo.example.org", ""},
      {"play-1.example:0777", ""},
      {"localhost:7777", ""},
      {"", "prove: server is empty — name the domain your game server answers on, e.g. "},
      {std::string(129, 'a'), "prove: server is 129 bytes — 128 is the limit"},
      {"https://korvo.example", "prove: server is a DOMAIN, not a url — "},
      {"korvo.example/", "prove: server is a DOMAIN, not a url — "},
      {"korvo.example:", "prove: server \"korvo.example:\" has a port that is not a number"},
      {"korvo.example:80a", "prove: server \"korvo.example:80a\" has a port that is not a number"},
      {":7777",
       "prove: server \":7777\" is not a hostname — letters, digits, dots and hyphens, optionally followed by :port"},
      {"korvo_example", "prove: server \"korvo_example\" is not a hostname"},
  };
  for (const Case& c : cases) {
    auto checked = check_prove_server(c.server);
    if (c.error_start.empty()) {
      EXPECT_TRUE(checked) << c.server << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.server;
      EXPECT_TRUE(checked.error().starts_with(c.error_start)) << checked.error();
    }
  }
  // The URL refusal ends with guidance, and its middle holds a backticked example that ends in
  // ":7777".
  auto url = check_prove_server("a/b");
  EXPECT_TRUE(url.error().ends_with(
      "with no scheme and no path. EIP-4361 binds the domain, and the launcher builds the URI line itself."));
  EXPECT_NE(url.error().find(":7777`"), std::string::npos);
}

}  // namespace
}  // namespace vey::vault
