#pragma once
// The connection to the house relay: secure WebSocket, authenticated (the relay's challenge signed
// with the voice key) before anything else is sent. Every call is synchronous and bounded by the
// connection's time-outs. A connection belongs to one thread at a time.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/event.h"
#include "vey/hive/voice_key.h"

namespace vey::hive {

struct RelayTimeouts {
  std::chrono::milliseconds connect{15'000};  // per address
  std::chrono::milliseconds io{20'000};       // every later read and write
  // The whole connection attempt, authentication included: a relay that keeps talking without
  // ever ruling on our key must not hold us forever.
  std::chrono::milliseconds overall{60'000};
};

// Frames read in one call without a JSON array (control frames included) before giving up.
inline constexpr std::size_t kRelayFrameLimit = 64;
// Arrays read while waiting for one answer (AUTH challenge, OK) before giving up.
inline constexpr std::size_t kRelayArrayLimit = 64;
// The largest message we read.
inline constexpr std::size_t kRelayMessageCap = 1 << 20;

class RelayConnection {
 public:
  struct Impl;
  explicit RelayConnection(std::unique_ptr<Impl> impl);
  RelayConnection(RelayConnection&&) noexcept;
  RelayConnection& operator=(RelayConnection&&) noexcept;
  ~RelayConnection();

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Resolves, connects (each address in turn), sets up TLS with the built-in roots plus those in
// SSL_CERT_FILE, shakes hands and authenticates: the kind 22242 event carries `url` exactly as
// given. The texts are those of the relay connection ("relay went quiet: {}", …).
Result<RelayConnection> connect_relay(std::string_view url, const VoiceKey& key, const RelayTimeouts& timeouts = {});

// The next JSON array from the relay, as its elements.
Result<std::vector<Json>> read_relay_array(RelayConnection& connection);

// Writes one compact array as one text frame.
Status send_relay_array(RelayConnection& connection, const Json& array);

struct Ruling {
  bool accepted = false;
  std::string reason;
};

// The relay's OK for `event_id`; other arrays are dropped, up to kRelayArrayLimit of them.
Result<Ruling> await_ruling(RelayConnection& connection, std::string_view event_id);

// Verifies, sends and waits for the ruling; the id when the relay accepted the note.
Result<std::string> publish_note(RelayConnection& connection, const Event& event);

// A fresh kind 20001 event with `status` as content, sent without waiting for any answer.
Status send_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status);

// Sends a close frame without a status code and drops the connection, not waiting for the
// relay's own close.
void close_relay(RelayConnection& connection);

}  // namespace vey::hive
