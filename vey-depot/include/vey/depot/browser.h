#pragma once
// Opening a title's browser page when no build of it is installed: which URLs may be opened and
// how the player's --browser command becomes an argument vector (never a shell line).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/result.h"

namespace vey::depot {

// The URL itself when its scheme is https or http, else "refusing to open a {scheme} url" (the
// word schemeless when there is no "://").
Result<std::string> check_page_url(std::string_view url);

// Splits at white space; a double or single quote opens a stretch that runs to the next quote of
// the same kind (quotes removed, no escapes, "" is an empty word).
std::vector<std::string> split_command_words(std::string_view command);

// The words to start for `url`: every "{url}" in a word becomes the URL, or the URL is added as
// the last word when no word names it. No command (or one without words) means xdg-open.
std::vector<std::string> browser_words(const std::optional<std::string>& command, const std::string& url);

}  // namespace vey::depot
