#pragma once
// A relay that speaks the hive's relay protocol over secure WebSocket on a loopback address:
// it challenges every connection, accepts events only from an authenticated key, keeps them in
// memory and answers subscriptions from what it holds. Tests script it to misbehave.
//
// One thread accepts; each connection runs on a thread of its own. The destructor shuts every
// socket down and joins every thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/event.h"

namespace vey::relay {

// A certificate and its key, PEM. Made fresh for 127.0.0.1, ::1 and localhost; valid one day.
struct Certificate {
  std::string cert_pem;
  std::string key_pem;
};
Result<Certificate> make_self_signed_certificate();

struct Frame {
  enum class Kind { text, binary, ping, close, drop, close_and_drop };
  Kind kind = Kind::text;
  std::string payload;  // the text, the bytes, or the close reason

  static Frame text(std::string t) { return {Kind::text, std::move(t)}; }
  static Frame json(const Json& value) { return {Kind::text, compact_json(value)}; }
  static Frame binary(std::string b) { return {Kind::binary, std::move(b)}; }
  static Frame ping() { return {Kind::ping, {}}; }
  static Frame close(std::string reason = {}) { return {Kind::close, std::move(reason)}; }
  // Ends the connection at once, without a close frame.
  static Frame drop() { return {Kind::drop, {}}; }
  // A close frame, then the TCP connection reset at once: no TLS goodbye, no wait for the
  // client's close, as many relays end a connection.
  static Frame close_and_drop(std::string reason = {}) { return {Kind::close_and_drop, std::move(reason)}; }
};

// A frame sent over and over, `every` apart, while the relay reads nothing more.
struct Drip {
  Frame frame;
  std::chrono::milliseconds every{0};
};

// One connection's state, as the relay logic keeps it.
struct Session {
  std::string challenge;
  std::optional<std::string> authed_pubkey;
};

// What a scripted relay does differently. Everything left empty behaves as a real relay.
struct RelayScript {
  // Sent right after the WebSocket handshake, before the challenge.
  std::vector<Frame> greeting;
  // False: never send a challenge.
  bool challenge = true;
  // Replaces the ["AUTH", challenge] frame.
  std::optional<Frame> challenge_frame;
  // Asked first for every message received; frames returned are sent instead of the relay's own
  // answer. nullopt lets the relay answer.
  std::function<std::optional<std::vector<Frame>>(const Json& message, Session& session)> answer;
  // Instead of the challenge: drips, never authenticating.
  std::optional<Drip> drip_before_auth;
  // Once it has accepted a key: drips, never answering anything again.
  std::optional<Drip> drip_after_auth;
};

class RelayServer {
 public:
  // Listens on `host` (a loopback address) and `port` (0: the system picks).
  RelayServer(Certificate certificate, std::string host = "127.0.0.1", std::uint16_t port = 0, RelayScript script = {});
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  std::uint16_t port() const;
  // "wss://127.0.0.1:{port}/" (brackets around an IPv6 host).
  std::string url() const;

  // Replaces the script for connections accepted from now on.
  void set_script(RelayScript script);
  // Every text frame received, oldest first, across connections.
  std::vector<std::string> received() const;
  // Events stored (not the ephemeral ones), oldest first.
  std::vector<hive::Event> stored() const;
  // Waits until at least `n` frames have been received; false on time-out.
  bool wait_for_received(std::size_t n, std::chrono::milliseconds timeout) const;
  // Called with each event stored (on the connection's thread).
  void on_stored(std::function<void(const hive::Event&)> callback);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The relay's own answer to one message: the frames to send back. Stored events go to `store`.
std::vector<Frame> answer_message(const Json& message, Session& session, std::uint16_t port,
                                  const std::function<void(const hive::Event&)>& store,
                                  const std::function<std::vector<hive::Event>()>& stored);

}  // namespace vey::relay
