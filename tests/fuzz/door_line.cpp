// The door's line handler: every byte a game can send, one session per input. Lines are split at
// line feeds as the connection does. Nothing here can reach past loopback: the origin is a port
// nobody listens on, no account exists, the player never answers and the opener is a no-op.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vey/broker/door_context.h"
#include "vey/broker/protocol.h"

namespace {

vey::broker::DoorContext& context() {
  static auto* made = [] {
    auto signer = std::make_shared<vey::broker::SignerState>("/nonexistent/vey-fuzz/keystore.json");
    auto* c = new vey::broker::DoorContext("http://127.0.0.1:9", signer, vey::Environment::fixed({}));
    c->consent_wait = std::chrono::milliseconds(0);
    c->agent_limits = vey::net::AgentLimits{0.5, 0.5};
    c->open_url = [](const std::string&) -> vey::Status { return {}; };
    c->report = [](std::string_view) {};
    c->export_path = [](const std::string&) {};
    return c;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vey::net::OriginClient client(vey::Environment::fixed({}), vey::net::AgentLimits{0.5, 0.5});
  vey::broker::DoorContext& door = context();
  vey::broker::DoorSession session(door, client);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t feed = input.find('\n');
    const std::string_view line = input.substr(0, feed);
    if (line.size() > door.max_line) break;
    const vey::broker::LineOutcome outcome = session.handle_line(line);
    if (outcome.close) break;
    if (feed == std::string_view::npos) break;
    input.remove_prefix(feed + 1);
  }
  // Requests that lapsed unanswered would pile up across inputs.
  while (door.consent.take()) {
  }
  return 0;
}
