#pragma once
// The door protocol: one JSON request per line from a game, one compact JSON reply per request,
// strictly in order. A session is one connection's state and answers its lines.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vey/broker/door_context.h"
#include "vey/core/json_text.h"
#include "vey/net/origin_client.h"

namespace vey::broker {

inline constexpr int kDoorProtocol = 1;
inline constexpr std::string_view kLauncherName = "vey-launcher";

// The ops in the order every list of them uses.
inline constexpr std::string_view kDoorOps[] = {"hello", "identity", "sign", "prove",  "profile",
                                                "title", "servers",  "open", "overlay"};

// (game, family)
using ConsentKey = std::pair<std::string, std::string>;

// Lives and dies with one connection; nothing of it is shared.
struct ConnectionState {
  std::optional<std::string> game;
  std::map<ConsentKey, std::uint32_t> grants;  // remaining signatures without asking
  std::set<ConsentKey> refusals;
};

struct LineOutcome {
  std::optional<std::string> reply;  // compact JSON without the line feed; none for a blank line
  bool close = false;                // end the connection (after sending `reply`, if any)
};

class DoorSession {
 public:
  // `client` is this connection's own origin client.
  DoorSession(DoorContext& context, net::OriginClient& client) : context_(context), client_(client) {}

  // One line as read, without its line feed. A line that is not UTF-8 closes the connection
  // without a reply.
  LineOutcome handle_line(std::string_view line);
  // One parsed request: the checks every request goes through, then its op.
  Json handle_request(const Json& request);

  const ConnectionState& state() const { return state_; }

 private:
  Json hello(const Json& request);
  Json identity();
  Json sign(const Json& request);
  Json prove(const Json& request);
  Json profile(const Json& request);
  Json title(const Json& request);
  Json servers(const Json& request);
  Json open(const Json& request);
  Json overlay(const Json& request);

  // None when the player allowed it (or a grant covered it), else the refusal reply.
  std::optional<Json> consent(const std::string& family, const std::string& text, const std::string& reason);
  // The signer kind and the player address from one look at the keystore and the pairing.
  struct Player {
    std::string signer_kind;
    std::optional<std::string> address;
  };
  Player player();
  std::optional<std::string> player_address() { return player().address; }
  // The shard-list URL the title's manifest names, or none.
  std::optional<std::string> shard_list_url(const std::string& slug);

  DoorContext& context_;
  net::OriginClient& client_;
  ConnectionState state_;
};

// Reply shapes.
Json failure_reply(std::string reason);
Json refusal_reply(std::string reason);  // the player's refusal: `refused_by` "the player"

// The `profile` object made from the origin's answer about `asked`.
Json translate_profile(const Json& root, const std::string& asked);

}  // namespace vey::broker
