/*
 * Tests how an optional browser command line is split into words with the page url placed in it,
 * and which page urls may be opened at all.
 */
#include "vey/depot/browser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vey::depot {
namespace {

using Words = std::vector<std::string>;

TEST(BrowserWords, SplitsQuotesAndPlacesTheUrl) {
  const std::string url = "https://origin.example/game.html?slug=korvo";
  struct Case {
    std::optional<std::string> command;
    Words words;
  };
  // An absent, empty or blank command falls back to xdg-open. The url is added as a last word only
  // when no word holds {url}, and each {url} is replaced wherever it appears, even twice in one
  // word. Single and double quotes group words and may hold the other kind, an unclosed quote runs
  // to the end, and a backslash stays literal rather than escaping the space after it.
  const std::vector<Case> cases = {
      {std::nullopt, {"xdg-open", url}},
      {"", {"xdg-open", url}},
      {"   ", {"xdg-open", url}},
      {"firefox", {"firefox", url}},
      {"chromium --app={url}", {"chromium", "--app=" + url}},
      {"'chromium' --app='{url}'", {"chromium", "--app=" + url}},
      {"  \"my browser\"\t--new-window  ", {"my browser", "--new-window", url}},
      {"open \"\" x", {"open", "", "x", url}},
      {"b \"it's\" 'say \"hi\"'", {"b", "it's", "say \"hi\"", url}},
      {"b {url}#{url} {url}", {"b", url + "#" + url, url}},
      {"b 'unclosed {url}", {"b", "unclosed " + url}},
      {"b a\\ b", {"b", "a\\", "b", url}},
  };
  for (const auto& [command, words] : cases) {
    // The message names the command, or (none) when it is absent, so a failing case can be found.
    EXPECT_EQ(browser_words(command, url), words) << command.value_or("(none)");
  }
}

// Only http and https pass; every other case is refused with an error naming its scheme or its
// lack of one.
TEST(CheckPageUrl, OnlyWebSchemes) {
  EXPECT_TRUE(check_page_url("https://x.example/"));
  EXPECT_TRUE(check_page_url("http://127.0.0.1:8000/game.html"));
  EXPECT_EQ(check_page_url("file:///etc/passwd").error(), "refusing to open a file url");
  EXPECT_EQ(check_page_url("javascript://alert(1)").error(), "refusing to open a javascript url");
  EXPECT_EQ(check_page_url("x.example/game").error(), "refusing to open a schemeless url");
}

}  // namespace
}  // namespace vey::depot
