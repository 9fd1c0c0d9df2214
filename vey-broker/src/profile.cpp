// `profile`: what the origin says about an address, translated into the shape games read.
#include "vey/broker/protocol.h"
#include "vey/core/text.h"

namespace vey::broker {
namespace {

// Yields a static empty object when the parent is not an object or lacks the member, so lookups
// can chain without null checks. A member found is returned as it is, even if it is not an object;
// the helpers below check is_object before reading.
const Json& object_or_empty(const Json& parent, std::string_view name) {
  static const Json kEmpty = Json::object();
  const Json* value = parent.is_object() ? member(parent, name) : nullptr;
  return value != nullptr ? *value : kEmpty;
}

// Any non-object parent reads as missing, so a malformed origin answer gives none rather than
// failing.
std::optional<std::string> text_of(const Json& parent, std::string_view name) {
  if (!parent.is_object()) return std::nullopt;
  return string_member(parent, name);
}

// Missing or non-string members become JSON null in the reply.
Json text_or_null(const Json& parent, std::string_view name) {
  auto text = text_of(parent, name);
  return text ? Json(*text) : Json(nullptr);
}

// A path on the origin: "/api/" and the link without its leading slashes; none for no link.
Json origin_relative(const std::optional<std::string>& link) {
  // "/avatars/a.png" gives "/api/avatars/a.png"; "//x" gives "/api/x"; an empty link gives null.
  if (!link || link->empty()) return nullptr;
  std::string_view rest = *link;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return "/api/" + std::string(rest);
}

// Follows a JSON pointer such as "/reputation/at"; a missing step or a non-string leaf gives none.
std::optional<std::string> text_at(const Json& value, const char* pointer) {
  if (!value.is_object()) return std::nullopt;
  const Json::json_pointer where(pointer);
  if (!value.contains(where)) return std::nullopt;
  const Json& found = value.at(where);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

// A present but non-boolean member also falls back to `otherwise`.
bool bool_or(const Json& parent, std::string_view name, bool otherwise) {
  if (!parent.is_object()) return otherwise;
  return bool_member(parent, name).value_or(otherwise);
}

// Exactly "0x" and 40 hex digits in either case; no checksum is checked.
bool is_address(std::string_view text) {
  if (text.size() != 42 || !text.starts_with("0x")) return false;
  for (char c : text.substr(2)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

Json translate_profile(const Json& root, const std::string& asked) {
  const Json& found = object_or_empty(root, "found");
  const Json& subject = object_or_empty(root, "subject");
  const Json& reach = object_or_empty(found, "reach");

  // found.wallet wins, then subject.wallet, then the asked address.
  const std::string address = text_of(found, "wallet").value_or(text_of(subject, "wallet").value_or(asked));
  const auto nip05 = text_of(found, "nip05");

  // Defaults to 1; an integer subject.identities wins over an integer root.matches, and
  // non-integers are ignored.
  Json identities = 1;
  if (const Json* n = subject.is_object() ? member(subject, "identities") : nullptr; n && n->is_number_integer()) {
    identities = *n;
  } else if (const Json* m = root.is_object() ? member(root, "matches") : nullptr; m && m->is_number_integer()) {
    identities = *m;
  }
  const Json* face = found.is_object() ? member(found, "face") : nullptr;

  // The first three links come from the address and are always present: "0xAb…" gives
  // "/api/achievements/of/0xAb…". The others are null when the origin names no link.
  Json links{{"achievements", origin_relative("achievements/of/" + address)},
             {"items", origin_relative("items/of/" + address)},
             {"holdings", origin_relative("holdings/" + address)},
             {"reputation", origin_relative(text_at(found, "/reputation/at"))},
             {"vow", origin_relative(text_at(found, "/conduct/vow"))},
             {"tip", origin_relative(text_of(reach, "tip"))}};

  // `sworn` needs a nip05 handle and no sandbox flag; `authoritative` counts as true unless the
  // origin says otherwise.
  return Json{{"address", address},
              {"handle", nip05 ? Json(*nip05) : Json(nullptr)},
              {"sworn", nip05.has_value() && !bool_or(found, "sandbox", false)},
              {"npub", text_or_null(found, "npub")},
              {"vow_id", text_or_null(found, "vow_id")},
              {"display_name", text_or_null(found, "agent")},
              {"face", face != nullptr ? *face : Json(nullptr)},
              {"avatar", origin_relative(text_of(found, "avatar"))},
              {"kind", text_or_null(found, "kind")},
              {"sandbox", bool_or(found, "sandbox", false)},
              {"in_the_hive", bool_or(reach, "in_the_hive", false)},
              {"identities", identities},
              {"authoritative", bool_or(root, "authoritative", true)},
              {"links", std::move(links)}};
}

// A null or absent address falls back to the player's; a non-string gets the same message as a
// malformed one.
Json DoorSession::profile(const Json& request) {
  std::string address;
  if (const Json* value = member(request, "address"); value != nullptr && !value->is_null()) {
    if (!value->is_string()) return failure_reply("profile: address must be 0x followed by 40 hex digits");
    address = std::string(trim(value->get<std::string>()));
  }
  // An address that is only spaces trims to empty and also falls back.
  if (address.empty()) address = player_address().value_or("");
  // No address at all is an ok reply, not a failure.
  if (address.empty()) {
    return Json{{"ok", true},
                {"reachable", true},
                {"address", nullptr},
                {"profile", nullptr},
                {"note",
                 "no address to look up — this launcher watches none and the request named none. "
                 "Anonymous is a "
                 "normal state."}};
  }
  if (!is_address(address)) return failure_reply("profile: address must be 0x followed by 40 hex digits");

  // is_address leaves only "0x" and hex digits, so nothing here needs escaping.
  const std::string url = context_.host + "/api/who?handle=" + address;
  const net::OriginReply reply = client_.get_json(url);
  // Unreached is a failure, kept apart from the 404 below so a game never reads it as "no
  // profile".
  if (!reply.answered) {
    return failure_reply(
        "could not reach the origin, so this launcher cannot say whether that address has a "
        "profile "
        "or not — " +
        reply.message + ". That is not the same as having none.");
  }
  // Checked before `ok`, so a 404 becomes a real answer of no profile.
  if (reply.status == 404) {
    return Json{{"ok", true},
                {"address", address},
                {"reachable", true},
                {"profile", nullptr},
                {"note",
                 "no sworn identity for that address. Playing unsworn is a normal state, and this "
                 "is a real answer "
                 "rather than a failed read."}};
  }
  // Any other status, or a body that is not JSON, is a failure.
  if (!reply.ok || !reply.json) {
    return failure_reply("the origin answered, but not with a profile — " + reply.message);
  }
  return Json{{"ok", true},
              {"address", address},
              {"reachable", true},
              {"profile", translate_profile(*reply.json, address)},
              {"source", url},
              {"note",
               "what the origin says about this address. `handle` is sworn; `display_name` is "
               "self-declared — draw "
               "them differently or do not draw the second."}};
}

}  // namespace vey::broker
