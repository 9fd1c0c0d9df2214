#pragma once
// The connection to the house relay: secure WebSocket, authenticated (the relay's challenge signed
// with the voice key) before anything else is sent. Every call is synchronous and bounded by the
// connection's time-outs. A connection belongs to one thread at a time.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/cancel.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/event.h"
#include "vey/hive/voice_key.h"

namespace vey::hive {

using RelayClock = std::chrono::steady_clock;

struct RelayTimeouts {
  std::chrono::milliseconds connect{15'000};  // per address
  std::chrono::milliseconds io{20'000};       // every later read and write
  // The whole connection attempt, name lookup and authentication included: a relay that keeps
  // talking without ever ruling on our key must not hold us forever. A note's whole conversation
  // and each presence beat are held to the same bound.
  std::chrono::milliseconds overall{60'000};
};

// Lets another thread give up on a relay conversation. Once requested, the wait in progress on a
// connection (or connection attempt) that was given this ends at once, and so does every later
// one: "relay conversation abandoned". Outlives every connection it was given.
class RelayAbandon {
 public:
  // Any thread.
  void request();
  bool requested() const;

  // For the waiting side: `wake` is called (under the lock, once) if a request comes while it is
  // attached. False, and nothing attached, when a request came already.
  bool attach(std::function<void()> wake);
  void detach();

  // Raised with the request, for work beside the relay (the origin client) that stops on a token.
  const CancelToken& token() const { return token_; }

 private:
  mutable std::mutex lock_;
  bool requested_ = false;
  CancelToken token_;
  std::function<void()> wake_;
};

// Frames read in one call without a JSON array (control frames included) before giving up.
inline constexpr std::size_t kRelayFrameLimit = 64;
// Arrays read while waiting for one answer (AUTH challenge, OK) before giving up.
inline constexpr std::size_t kRelayArrayLimit = 64;
// The largest message we read.
inline constexpr std::size_t kRelayMessageCap = 1 << 20;

inline constexpr std::string_view kRelayAbandoned = "relay conversation abandoned";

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
// given. All of it ends within `timeouts.overall`. The texts are those of the relay connection
// ("relay went quiet: {}", …). With `abandon`, the connection answers to it for its whole life.
Result<RelayConnection> connect_relay(std::string_view url, const VoiceKey& key, const RelayTimeouts& timeouts = {},
                                      RelayAbandon* abandon = nullptr);

// From now on every wait on `connection` ends by `at`; one that is cut short fails with
// "relay went quiet: {what}".
void set_relay_deadline(RelayConnection& connection, RelayClock::time_point at, std::string what);
// Lifts it: each wait is bounded by its own time-out alone.
void clear_relay_deadline(RelayConnection& connection);

// The next JSON array from the relay, as its elements.
Result<std::vector<Json>> read_relay_array(RelayConnection& connection);

// Writes one compact array as one text frame.
Status send_relay_array(RelayConnection& connection, const Json& array);

struct Ruling {
  bool accepted = false;
  std::string reason;
};

// The relay's OK for `event_id`; other arrays are dropped, up to `array_limit` of them (with no
// limit, the connection's deadline alone ends the wait).
Result<Ruling> await_ruling(RelayConnection& connection, std::string_view event_id,
                            std::size_t array_limit = kRelayArrayLimit);

// Verifies, sends and waits for the ruling; the id when the relay accepted the note.
Result<std::string> publish_note(RelayConnection& connection, const Event& event);

// The whole conversation of speaking once: connects to `url`, publishes `event` and closes, all
// within `timeouts.overall` ("relay went quiet: no ruling on the note within {} s" when that
// passes after authentication). The id when the relay accepted the note.
Result<std::string> speak_once(std::string_view url, const VoiceKey& key, const Event& event,
                               const RelayTimeouts& timeouts = {});

// A fresh kind 20001 event with `status` as content, sent without waiting for any answer; its id.
Result<std::string> send_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status);

// Sends a close frame without a status code and drops the connection, not waiting for the
// relay's own close.
void close_relay(RelayConnection& connection);

}  // namespace vey::hive
