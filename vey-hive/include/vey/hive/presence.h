#pragma once
// Holding a voice online at the house relay: the beat loop of `vey hive presence`, and the
// holder thread that keeps the voice online while a game plays.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "vey/core/result.h"
#include "vey/hive/relay.h"
#include "vey/hive/voice_key.h"

namespace vey::net {
class OriginClient;
}

namespace vey::hive {

inline constexpr std::chrono::seconds kPresenceBeat{30};

// Sends `status` again every `beat`, forever, on a connection that has already sent it once.
// Returns only when a beat fails: "presence dropped after {n} beats: {error}", the count
// including the first event.
std::string hold_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status,
                          std::chrono::milliseconds beat = kPresenceBeat);

struct PresencePacing {
  std::chrono::milliseconds check{500};  // how often the stop flag is looked at
  int checks_per_beat = 60;              // a beat every 30 s
};

// The thread that keeps a voice online while a game plays. It alone owns the connection. On stop
// it sends offline (a failure is ignored), closes the connection and ends; stop() returns once
// the thread has been joined.
class PresenceHolder {
 public:
  PresenceHolder(RelayConnection connection, VoiceKey key, PresencePacing pacing = {});
  ~PresenceHolder();
  PresenceHolder(const PresenceHolder&) = delete;
  PresenceHolder& operator=(const PresenceHolder&) = delete;

  void stop();
  // Beats sent after the first online event (read after stop() for an exact figure).
  int beats() const { return beats_.load(); }
  // False once a beat failed and the thread ended on its own.
  bool holding() const { return holding_.load(); }

 private:
  void run(RelayConnection connection, VoiceKey key, PresencePacing pacing);

  std::atomic<bool> stop_{false};
  std::atomic<int> beats_{0};
  std::atomic<bool> holding_{true};
  std::thread thread_;
};

// What starting presence for a play came to.
struct PlayPresence {
  std::unique_ptr<PresenceHolder> holder;  // set when presence is held
  std::string npub;                        // with a holder
  std::optional<std::string> failure;      // the relay could not be used; the game plays anyway
};

// Skipped (neither holder nor failure) when there is no voice file, the voice does not load or
// the house posts no relay. Otherwise connects, sends online and starts the holder; a connection
// failure comes back as `failure`.
PlayPresence start_play_presence(net::OriginClient& client, std::string_view origin,
                                 const std::filesystem::path& voice_directory, const RelayTimeouts& timeouts = {},
                                 PresencePacing pacing = {});

}  // namespace vey::hive
