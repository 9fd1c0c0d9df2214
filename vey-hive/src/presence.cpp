#include "vey/hive/presence.h"

#include <sys/stat.h>

#include "vey/hive/hive_document.h"
#include "vey/hive/voice.h"

namespace vey::hive {

std::string hold_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status,
                          std::chrono::milliseconds beat) {
  long beats = 1;
  while (true) {
    std::this_thread::sleep_for(beat);
    if (auto sent = send_presence(connection, key, status); !sent) {
      return "presence dropped after " + std::to_string(beats) + " beats: " + sent.error();
    }
    ++beats;
  }
}

PresenceHolder::PresenceHolder(RelayConnection connection, VoiceKey key, PresencePacing pacing)
    : thread_([this, c = std::move(connection), k = std::move(key), pacing]() mutable {
        run(std::move(c), std::move(k), pacing);
      }) {}

PresenceHolder::~PresenceHolder() {
  stop();
}

void PresenceHolder::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void PresenceHolder::run(RelayConnection connection, VoiceKey key, PresencePacing pacing) {
  int checks = 0;
  while (!stop_.load()) {
    std::this_thread::sleep_for(pacing.check);
    if (stop_.load()) break;
    if (++checks < pacing.checks_per_beat) continue;
    checks = 0;
    if (!send_presence(connection, key, "online")) {
      // The connection is gone; drop it and end quietly.
      holding_.store(false);
      return;
    }
    beats_.fetch_add(1);
  }
  (void)send_presence(connection, key, "offline");
  close_relay(connection);
  holding_.store(false);
}

PlayPresence start_play_presence(net::OriginClient& client, std::string_view origin,
                                 const std::filesystem::path& voice_directory, const RelayTimeouts& timeouts,
                                 PresencePacing pacing) {
  PlayPresence out;
  struct stat st {};
  if (::stat((voice_directory / kVoiceFile).c_str(), &st) != 0) return out;
  auto key = load_voice(voice_directory);
  if (!key) return out;
  auto relay = house_relay(client, origin);
  if (!relay) return out;
  auto connection = connect_relay(*relay, *key, timeouts);
  if (!connection) {
    out.failure = connection.error();
    return out;
  }
  if (auto sent = send_presence(*connection, *key, "online"); !sent) {
    out.failure = sent.error();
    return out;
  }
  out.npub = key->npub();
  out.holder = std::make_unique<PresenceHolder>(std::move(*connection), std::move(*key), pacing);
  return out;
}

}  // namespace vey::hive
