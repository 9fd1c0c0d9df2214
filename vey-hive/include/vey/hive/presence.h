#pragma once
// Holding a voice online at the house relay: the beat loop of `vey hive presence`, and the
// holder thread that keeps the voice online while a game plays.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// Sends `status` again every `beat`, forever, on a connection that has already sent it once; each
// beat must go out within `timeouts.overall`. Returns only when a beat fails: "presence dropped
// after {n} beats: {error}", the count including the first event.
std::string hold_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status,
                          std::chrono::milliseconds beat = kPresenceBeat, const RelayTimeouts& timeouts = {});

struct PresencePacing {
  std::chrono::milliseconds beat{kPresenceBeat};
  // How long stop() lets going offline and closing take before it abandons them.
  std::chrono::milliseconds stop_grace{1'000};
};

// How the holder thread gets its connection: already sending online, or nothing when presence is
// not to be held. Runs on the holder's thread; `abandon` is requested if the holder is stopped
// meanwhile, and the connection answers to it.
using PresenceStart = std::function<std::optional<RelayConnection>(RelayAbandon& abandon)>;

// The thread that keeps a voice online while a game plays. It alone owns the connection: it
// starts it, beats, and on stop sends offline (a failure is ignored), closes the connection and
// ends. stop() wakes it at once and returns once it has been joined, within about the stop grace
// whatever the relay does. `started` runs on the thread once the start has given a connection,
// when a stop() from then on sends offline rather than abandoning the start.
class PresenceHolder {
 public:
  PresenceHolder(PresenceStart start, VoiceKey key, PresencePacing pacing = {}, RelayTimeouts timeouts = {},
                 std::function<void()> started = {});
  // A connection that has sent online already.
  PresenceHolder(RelayConnection connection, VoiceKey key, PresencePacing pacing = {}, RelayTimeouts timeouts = {});
  ~PresenceHolder();
  PresenceHolder(const PresenceHolder&) = delete;
  PresenceHolder& operator=(const PresenceHolder&) = delete;

  void stop();
  // Beats sent after the first online event (read after stop() for an exact figure).
  int beats() const { return beats_.load(); }
  // False once the thread ended: stopped, or a start or a beat failed.
  bool holding() const { return holding_.load(); }

 private:
  void run(PresenceStart start, VoiceKey key, PresencePacing pacing, RelayTimeouts timeouts,
           const std::function<void()>& started);
  void finish();

  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;       // under lock_
  bool connected_ = false;  // under lock_: past the start, so stopping means going offline
  bool finished_ = false;   // under lock_
  std::chrono::milliseconds stop_grace_;
  RelayAbandon abandon_;
  std::atomic<int> beats_{0};
  std::atomic<bool> holding_{true};
  std::thread thread_;
};

// What the holder of a play reports, on its own thread, while the game runs.
struct PresenceReports {
  std::function<void(const std::string& npub)> online;          // the first online event went out
  std::function<void(const std::string& failure)> unavailable;  // the relay could not be used
};

// Nothing when there is no voice file or the voice does not load. Otherwise a holder whose thread
// looks up the house relay through `client` (used by that thread alone until stop() returns),
// connects and sends online; a house with no relay ends it silently, a relay that cannot be used
// is reported. The game need not wait for any of it.
std::unique_ptr<PresenceHolder> start_play_presence(net::OriginClient& client, std::string origin,
                                                    const std::filesystem::path& voice_directory,
                                                    PresenceReports reports, const RelayTimeouts& timeouts = {},
                                                    PresencePacing pacing = {});

}  // namespace vey::hive
