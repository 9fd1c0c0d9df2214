/*
 * Turns a page link and an optional browser command into the words of a command line, run without
 * a shell: the command is split by spaces and quotes, and the link fills each {url} or goes last.
 */
#include "vey/depot/browser.h"

#include "vey/net/url.h"

namespace vey::depot {
namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that itself contains `from` is not
  // expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Result<std::string> check_page_url(std::string_view url) {
  std::string scheme = net::split_url(url).scheme;
  if (scheme.empty()) scheme = "schemeless";
  if (scheme != "https" && scheme != "http") return fail("refusing to open a " + scheme + " url");
  return std::string(url);
}

std::vector<std::string> split_command_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    // A quote runs to the next quote of the same kind, with no escapes, and an unclosed one takes
    // the rest. Quoted text joins the word around it: a"b c"d gives the one word "ab cd", and ""
    // gives an empty word.
    if (c == '"' || c == '\'') {
      auto close = command.find(c, i + 1);
      if (close == std::string_view::npos) close = command.size();
      word.append(command.substr(i + 1, close - i - 1));
      in_word = true;
      i = close;
    } else if (is_space(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> browser_words(const std::optional<std::string>& command, const std::string& url) {
  std::vector<std::string> words = command ? split_command_words(*command) : std::vector<std::string>{};
  // An absent command, or one of only spaces, falls back to xdg-open.
  if (words.empty()) return {"xdg-open", url};
  bool placed = false;
  for (std::string& w : words) {
    if (w.find("{url}") == std::string::npos) continue;
    w = replace_all(std::move(w), "{url}", url);
    placed = true;
  }
  if (!placed) words.push_back(url);
  return words;
}

}  // namespace vey::depot
