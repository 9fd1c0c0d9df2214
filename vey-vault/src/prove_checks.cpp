/*
 * Validates the game slug and server domain used to build a sign-in proof, and supplies the fixed
 * statement that proof carries. Each check fails with a message meant for the user; Naming chooses
 * whether the offending text is shown raw or as a JSON string.
 */
#include "vey/vault/prove_checks.h"

#include "vey/core/json_text.h"
#include "vey/core/text.h"

namespace vey::vault {
namespace {

// Only appears in error messages as an example of an accepted server.
constexpr std::string_view kExampleHost = "eu1.korvo.example.org";

std::string named(std::string_view text, Naming naming) {
  // Quoting goes through JSON so control or odd characters in the input come out escaped.
  return naming == Naming::quoted ? compact_json(Json(std::string(text))) : std::string(text);
}

}  // namespace

Status check_game_slug(std::string_view slug, Naming naming) {
  // Empty and over-64 inputs start as failures; the loop then demands every byte be an ASCII
  // letter, digit, dash or underscore.
  bool ok = !slug.empty() && slug.size() <= 64;
  for (char c : slug) ok = ok && (is_ascii_alnum(c) || c == '-' || c == '_');
  if (!ok)
    return fail(named(slug, naming) + " is not a slug — letters, digits, dash and underscore, up to 64 characters");
  return {};
}

Status check_prove_server(std::string_view server, Naming naming) {
  if (server.empty()) {
    return fail("prove: server is empty — name the domain your game server answers on, e.g. " +
                std::string(kExampleHost));
  }
  if (server.size() > 128)
    return fail("prove: server is " + std::to_string(server.size()) + " bytes — 128 is the limit");
  // Any slash is refused, which already covers "://"; the first test only documents the url case.
  if (server.find("://") != std::string_view::npos || server.find('/') != std::string_view::npos) {
    return fail("prove: server is a DOMAIN, not a url — `" + std::string(kExampleHost) + "` or `" +
                std::string(kExampleHost) +
                ":7777`, with no scheme and no path. EIP-4361 binds the domain, and the launcher builds the URI "
                "line itself.");
  }
  // Everything before the first colon is the host; with no colon the whole string is.
  const auto colon = server.find(':');
  const std::string_view host = server.substr(0, colon);
  // An empty host is refused, so ":7777" fails here.
  bool host_ok = !host.empty();
  for (char c : host) host_ok = host_ok && (is_ascii_alnum(c) || c == '.' || c == '-');
  if (!host_ok) {
    return fail("prove: server " + named(server, naming) +
                " is not a hostname — letters, digits, dots and hyphens, optionally followed by :port");
  }
  // Only digits are required after the colon, so "host:" and a second colon both fail, but the
  // value's range is not checked.
  if (colon != std::string_view::npos) {
    const std::string_view port = server.substr(colon + 1);
    bool port_ok = !port.empty();
    for (char c : port) port_ok = port_ok && c >= '0' && c <= '9';
    if (!port_ok) return fail("prove: server " + named(server, naming) + " has a port that is not a number");
  }
  return {};
}

// The game text is inserted as given, with no quoting.
std::string prove_statement(std::string_view game) {
  return "Prove your identity to play " + std::string(game) + ". This signature authorises nothing and moves no funds.";
}

}  // namespace vey::vault
