/*
 * Answers one connection's lines. handle_line checks UTF-8, trims and parses; handle_request
 * refuses non-objects, unknown ops and any field missing from the op's row of kAccepted, requires
 * hello first, then dispatches. hello validates the game name and stores it in state_.game, which
 * title, servers and overlay then read as the default slug. player() derives the signer kind and
 * address from the shared signer state, reading the pairing file when the account leaves a
 * question open. servers and overlay fetch the title's manifest through this connection's origin
 * client.
 */
#include "vey/broker/protocol.h"

#include <array>
#include <cstdlib>

#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/depot/manifest.h"
#include "vey/net/pairing.h"
#include "vey/vault/keystore.h"
#include "vey/vault/prove_checks.h"

namespace vey::broker {
namespace {

// Four slots fit the longest row; a shorter row leaves empty views that accepts and joined skip.
struct OpKeys {
  std::string_view op;
  std::array<std::string_view, 4> keys;  // unused slots empty
};

// Table order is the order every error lists them in.
constexpr OpKeys kAccepted[] = {
    {"hello", {"op", "game", "protocol", "version"}},
    {"identity", {"op"}},
    {"sign", {"op", "text", "why"}},
    {"prove", {"op", "nonce", "server", "issued_at"}},
    {"profile", {"op", "address"}},
    {"title", {"op", "slug"}},
    {"servers", {"op", "slug"}},
    {"open", {"op", "url"}},
    {"overlay", {"op", "slug"}},
};

const OpKeys* find_op(std::string_view op) {
  for (const OpKeys& row : kAccepted) {
    if (row.op == op) return &row;
  }
  return nullptr;
}

// Empty slots never match, so an empty key is always refused.
bool accepts(const OpKeys& row, std::string_view key) {
  for (std::string_view k : row.keys) {
    if (!k.empty() && k == key) return true;
  }
  return false;
}

// Skips empty names, so a row with fewer than four keys lists no blanks.
std::string joined(const auto& names) {
  std::string out;
  for (std::string_view name : names) {
    if (name.empty()) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Lists the ops in kDoorOps order.
Json capabilities() {
  Json list = Json::array();
  for (std::string_view op : kDoorOps) list.push_back(op);
  return list;
}

constexpr std::string_view kNoProxy = "fetch it yourself; the launcher does not proxy it";

}  // namespace

Json failure_reply(std::string reason) {
  return Json{{"ok", false}, {"reason", std::move(reason)}};
}

// Differs from a failure only by `refused_by`, so a game can tell the player's no from an error.
Json refusal_reply(std::string reason) {
  Json reply = failure_reply(std::move(reason));
  reply["refused_by"] = "the player";
  return reply;
}

LineOutcome DoorSession::handle_line(std::string_view line) {
  // Malformed bytes end the connection with no reply.
  if (!is_valid_utf8(line)) return LineOutcome{.reply = std::nullopt, .close = true};
  const std::string_view trimmed = trim(line);
  // A blank or whitespace-only line gets no reply at all.
  if (trimmed.empty()) return {};
  auto parsed = parse_json(trimmed);
  // A parse error is an ordinary reply and the connection stays open.
  Json reply = parsed ? handle_request(*parsed) : failure_reply("that line is not JSON: " + parsed.error());
  return LineOutcome{.reply = compact_json(reply), .close = false};
}

Json DoorSession::handle_request(const Json& request) {
  if (!request.is_object()) return failure_reply("a request is a JSON object, one per line");
  const Json* op_value = member(request, "op");
  if (op_value == nullptr || !op_value->is_string()) return failure_reply("every request needs an \"op\"");
  const std::string op = op_value->get<std::string>();
  const OpKeys* row = find_op(op);
  // The error lists every op this door speaks.
  if (row == nullptr) return failure_reply("unknown op " + op + ". This door speaks: " + joined(kDoorOps));
  // An object's members come out in byte order of their names, so the first offender named is
  // the same whatever order the game wrote them in.
  for (const auto& [key, value] : request.items()) {
    // "op" is in every row, so a request holding only it always passes this check.
    if (!accepts(*row, key)) {
      return failure_reply(op + ": unknown field " + key + ". This verb accepts: " + joined(row->keys) +
                           ". An unknown field is refused rather than ignored, so a caller is never quietly "
                           "misled about what it asked for.");
    }
  }
  // Only hello may come before a game name is held.
  if (op != "hello" && !state_.game) return failure_reply(op + ": say hello first — every verb needs the game's name");

  // find_op already limited op to the nine names, so whatever is left here is overlay.
  if (op == "hello") return hello(request);
  if (op == "identity") return identity();
  if (op == "sign") return sign(request);
  if (op == "prove") return prove(request);
  if (op == "profile") return profile(request);
  if (op == "title") return title(request);
  if (op == "servers") return servers(request);
  if (op == "open") return open(request);
  return overlay(request);
}

// Reads the signer view once, so both answers come from one consistent look.
DoorSession::Player DoorSession::player() {
  const SignerView view = context_.signer->view();
  // An unusable state reports no keystore, so the file on disk is checked instead.
  const bool keystore = view.usable ? view.keystore_exists : vault::keystore_exists(context_.signer->keystore_path());
  const bool account = view.usable && view.keystore_exists && view.address;
  if (keystore && account) return {"local", view.address};
  // The pairing file is read only when the account does not settle both answers.
  const auto pairing = net::load_pairing(context_.pairing_path, context_.clock->unix_seconds());
  // A keystore on disk makes the kind "local" even when its account can't be read: in that case,
  // with a valid pairing, the kind is "local" and the address is the pairing's.
  const std::string kind = keystore ? "local" : pairing ? "browser-paired" : "none";
  return {kind, pairing ? std::optional<std::string>(pairing->address) : std::nullopt};
}

Json DoorSession::hello(const Json& request) {
  const auto game = string_member(request, "game");
  if (!game || game->empty()) {
    return failure_reply("hello must name the game — a consent prompt with no name in it is not consent");
  }
  if (const Json* protocol = member(request, "protocol")) {
    // An integer is compared through its text: 1 passes, 2 fails naming "2", and "1" or 1.0 fails
    // naming "-1". An absent protocol is accepted.
    const bool is_ours = protocol->is_number_integer() && protocol->dump() == std::to_string(kDoorProtocol);
    if (!is_ours) {
      const std::string asked = protocol->is_number_integer() ? protocol->dump() : "-1";
      return failure_reply("this launcher speaks protocol " + std::to_string(kDoorProtocol) + ", the game asked for " +
                           asked);
    }
  }
  // The name must pass the bare slug rule, since other ops put it into origin URLs.
  if (auto slug = vault::check_game_slug(*game, vault::Naming::bare); !slug) return failure_reply(slug.error());
  // Set only once every check passed; a later hello replaces the game.
  state_.game = *game;
  return Json{{"ok", true},
              {"protocol", kDoorProtocol},
              {"launcher", kLauncherName},
              {"host", context_.host},
              {"capabilities", capabilities()},
              {"signer", player().signer_kind}};
}

Json DoorSession::identity() {
  const Player who = player();
  return Json{{"ok", true},
              {"address", who.address ? Json(*who.address) : Json(nullptr)},
              {"host", context_.host},
              {"signer", who.signer_kind}};
}

namespace {

// The slug a request names, or the game's own; refused unless it passes the same rule as a game
// name, since it goes into origin URLs.
Result<std::string> request_slug(const Json& request, const std::string& game) {
  const Json* value = member(request, "slug");
  // Absent or null means the game's own name, which hello already checked by the same rule.
  if (value == nullptr || value->is_null()) return game;
  if (!value->is_string()) {
    return fail(value->dump() + " is not a slug — letters, digits, dash and underscore, up to 64 characters");
  }
  const std::string slug = value->get<std::string>();
  if (auto ok = vault::check_game_slug(slug, vault::Naming::bare); !ok) return fail(ok.error());
  return slug;
}

}  // namespace

// No request is made; the game fetches the manifest itself.
Json DoorSession::title(const Json& request) {
  auto slug = request_slug(request, *state_.game);
  if (!slug) return failure_reply(slug.error());
  return Json{{"ok", true}, {"url", context_.host + "/api/launcher/manifest/" + *slug}, {"note", kNoProxy}};
}

// One GET per call; any failure or missing field gives none, so unreachable and unpublished look
// alike here.
std::optional<std::string> DoorSession::shard_list_url(const std::string& slug) {
  const std::string url = context_.host + "/api/launcher/manifest/" + slug;
  const net::OriginReply reply = client_.get_json(url);
  if (!reply.ok || !reply.json) return std::nullopt;
  auto manifest = depot::parse_manifest(*reply.json);
  if (!manifest) return std::nullopt;
  // Relative links in the manifest are resolved against the scheme and host of its own URL.
  depot::resolve_links(*manifest, depot::scheme_and_host(url));
  if (!manifest->servers_url || manifest->servers_url->empty()) return std::nullopt;
  return manifest->servers_url;
}

Json DoorSession::servers(const Json& request) {
  auto slug = request_slug(request, *state_.game);
  if (!slug) return failure_reply(slug.error());
  auto url = shard_list_url(*slug);
  if (!url) return failure_reply("no shard list url is published for " + *slug);
  return Json{{"ok", true}, {"url", *url}, {"note", kNoProxy}};
}

Json DoorSession::open(const Json& request) {
  const auto url = string_member(request, "url");
  if (!url) return failure_reply("open needs a url");
  if (!url->starts_with("https://")) return failure_reply("open is https only, got " + *url);
  if (auto opened = context_.open_url(*url); !opened)
    return failure_reply("could not open a browser: " + opened.error());
  return Json{{"ok", true}};
}

// Makes one pairing-aware player lookup and one manifest fetch; if the fetch fails, `servers` is
// null and the rest is still returned.
Json DoorSession::overlay(const Json& request) {
  auto slug = request_slug(request, *state_.game);
  if (!slug) return failure_reply(slug.error());
  const Player who = player();
  const auto servers_url = shard_list_url(*slug);
  Json title{{"slug", *slug},
             {"manifest", context_.host + "/api/launcher/manifest/" + *slug},
             {"servers", servers_url ? Json(*servers_url) : Json(nullptr)}};
  Json consent{{"drawn_by", "the launcher"},
               {"note",
                "this process asks the player, in its own window. A game that draws its own "
                "approval dialog is "
                "drawing a forgery — display freely, never approve."}};
  return Json{{"ok", true},
              {"overlay",
               {{"host", context_.host},
                {"signer", who.signer_kind},
                {"address", who.address ? Json(*who.address) : Json(nullptr)},
                {"title", std::move(title)},
                {"consent", std::move(consent)}}}};
}

}  // namespace vey::broker
