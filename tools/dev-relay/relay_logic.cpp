// What the relay answers: authentication first, then events are checked and kept, and
// subscriptions are answered from what is kept.
#include <algorithm>

#include "vey/hive/relay_url.h"
#include "vey/relay/relay_server.h"

namespace vey::relay {
namespace {

// Builds the ["OK", id, accepted, reason] answer; every refusal below passes a reason with a
// prefix such as "invalid:" or "auth-required:", and every acceptance an empty one.
Frame ok(std::string_view id, bool accepted, std::string_view reason) {
  return Frame::json(Json::array({"OK", id, accepted, reason}));
}

// Returns the value of the first tag named `name` that has a value, ignoring later ones; nullopt
// never equals a string, so an AUTH without a challenge tag fails the comparison in
// answer_message.
std::optional<std::string> tag_value(const hive::Event& event, std::string_view name) {
  for (const auto& tag : event.tags) {
    if (tag.size() >= 2 && tag[0] == name) return tag[1];
  }
  return std::nullopt;
}

// Every condition present in the filter must hold, and within one list any element may match.
// Example: {"kinds":[1,7],"#t":["x"]} matches a kind 7 event tagged ["t","x"], but not a kind 7
// event without a t tag. A missing list allows everything; a list that is not an array rejects the
// event.
bool matches(const hive::Event& event, const Json& filter) {
  if (!filter.is_object()) return false;
  auto listed = [&filter](std::string_view name, const auto& value) {
    const Json* list = member(filter, name);
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    return std::ranges::any_of(*list, [&value](const Json& v) { return v == Json(value); });
  };
  if (!listed("ids", event.id) || !listed("authors", event.pubkey) || !listed("kinds", event.kind)) return false;
  // Both bounds are inclusive, and a since or until that is not an integer is ignored rather than
  // rejected.
  if (const Json* since = member(filter, "since");
      since && since->is_number_integer() && event.created_at < since->get<std::int64_t>()) {
    return false;
  }
  if (const Json* until = member(filter, "until");
      until && until->is_number_integer() && event.created_at > until->get<std::int64_t>()) {
    return false;
  }
  for (auto it = filter.begin(); it != filter.end(); ++it) {
    // Only keys made of '#' and one character, with an array value, are tag conditions; "#tt", or
    // "#t" holding a string, is skipped.
    if (it.key().size() != 2 || it.key()[0] != '#' || !it.value().is_array()) continue;
    const std::string name(1, it.key()[1]);
    const auto value = tag_value(event, name);
    if (!value || !std::ranges::any_of(it.value(), [&value](const Json& v) { return v == Json(*value); })) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Dispatches on the verb in message[0]. The only state it changes is session.authed_pubkey; events
// reach the server and come back from it only through `store` and `stored`.
std::vector<Frame> answer_message(const Json& message, Session& session, std::uint16_t port,
                                  const std::function<void(const hive::Event&)>& store,
                                  const std::function<std::vector<hive::Event>()>& stored) {
  if (!message.is_array() || message.empty() || !message[0].is_string()) {
    return {Frame::json(Json::array({"NOTICE", "could not read that message"}))};
  }
  const std::string verb = message[0].get<std::string>();
  if (verb == "AUTH" || verb == "EVENT") {
    // Both verbs share parsing and signature checks; an event that cannot be parsed gets a NOTICE,
    // since it has no id an OK could name.
    if (message.size() < 2) return {Frame::json(Json::array({"NOTICE", verb + " needs an event"}))};
    auto event = hive::event_from_json(message[1]);
    if (!event) return {Frame::json(Json::array({"NOTICE", "invalid: " + event.error()}))};
    if (auto checked = hive::verify_event(*event); !checked)
      return {ok(event->id, false, "invalid: " + checked.error())};
    if (verb == "AUTH") {
      if (event->kind != hive::kKindAuth) return {ok(event->id, false, "invalid: not an authentication event")};
      if (tag_value(*event, "challenge") != session.challenge)
        return {ok(event->id, false, "invalid: wrong challenge")};
      auto relay = tag_value(*event, "relay");
      auto endpoint = relay ? hive::parse_relay_url(*relay) : Result<hive::RelayEndpoint>(fail("none"));
      // The relay tag must parse as a relay URL whose port is this relay's; its host is not
      // compared, and a missing tag fails through the "none" error.
      if (!endpoint || endpoint->port != port) return {ok(event->id, false, "invalid: that names another relay")};
      const std::int64_t now = hive::unix_now();
      // A ten-minute window each way: with now at 1000000, created_at from 999400 to 1000600
      // passes.
      if (event->created_at < now - 600 || event->created_at > now + 600) {
        return {ok(event->id, false, "invalid: created too far from now")};
      }
      // The key stays authenticated for the rest of the connection; a later valid AUTH replaces
      // it.
      session.authed_pubkey = event->pubkey;
      return {ok(event->id, true, "")};
    }
    if (!session.authed_pubkey) return {ok(event->id, false, "auth-required: authenticate first")};
    // Ephemeral kinds are passed on, never kept.
    if (event->kind < 20000 || event->kind >= 30000) store(*event);
    return {ok(event->id, true, "")};
  }
  if (verb == "REQ") {
    if (message.size() < 2 || !message[1].is_string()) return {Frame::json(Json::array({"NOTICE", "REQ needs an id"}))};
    const std::string sub = message[1].get<std::string>();
    std::vector<Frame> out;
    for (const hive::Event& event : stored()) {
      // A REQ without filters returns every stored event; with several, an event is sent once if
      // any filter matches, in stored order.
      bool any = message.size() == 2;
      for (std::size_t i = 2; i < message.size() && !any; ++i) any = matches(event, message[i]);
      if (any) out.push_back(Frame::json(Json::array({"EVENT", sub, hive::event_json(event)})));
    }
    // EOSE always ends the answer, even when nothing matched.
    out.push_back(Frame::json(Json::array({"EOSE", sub})));
    return out;
  }
  // Subscriptions are answered once and never kept, so a CLOSE has nothing to end and gets no
  // reply.
  if (verb == "CLOSE") return {};
  return {Frame::json(Json::array({"NOTICE", "unknown message " + verb}))};
}

}  // namespace vey::relay
