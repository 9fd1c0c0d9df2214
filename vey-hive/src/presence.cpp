#include "vey/hive/presence.h"

#include <sys/stat.h>

#include <limits>

#include "vey/hive/hive_document.h"
#include "vey/hive/voice.h"
#include "vey/net/origin_client.h"

namespace vey::hive {
namespace {

std::string seconds_text(std::chrono::milliseconds span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// One beat may not hang: it goes out within the overall limit or fails.
Status beat_once(RelayConnection& connection, const VoiceKey& key, std::string_view status,
                 const RelayTimeouts& timeouts) {
  set_relay_deadline(connection, RelayClock::now() + timeouts.overall,
                     "a presence beat did not go out within " + seconds_text(timeouts.overall) + " s");
  auto sent = send_presence(connection, key, status);
  clear_relay_deadline(connection);
  if (!sent) return fail(sent.error());
  return {};
}

}  // namespace

std::string hold_presence(RelayConnection& connection, const VoiceKey& key, std::string_view status,
                          std::chrono::milliseconds beat, const RelayTimeouts& timeouts) {
  long beats = 1;
  while (true) {
    std::this_thread::sleep_for(beat);
    if (auto sent = beat_once(connection, key, status, timeouts); !sent) {
      return "presence dropped after " + std::to_string(beats) + " beats: " + sent.error();
    }
    ++beats;
  }
}

PresenceHolder::PresenceHolder(PresenceStart start, VoiceKey key, PresencePacing pacing, RelayTimeouts timeouts,
                               std::function<void()> started)
    : stop_grace_(pacing.stop_grace),
      thread_([this, s = std::move(start), k = std::move(key), pacing, timeouts, st = std::move(started)]() mutable {
        run(std::move(s), std::move(k), pacing, timeouts, st);
      }) {}

PresenceHolder::PresenceHolder(RelayConnection connection, VoiceKey key, PresencePacing pacing, RelayTimeouts timeouts)
    : PresenceHolder([c = std::make_shared<RelayConnection>(std::move(connection))](
                         RelayAbandon&) mutable -> std::optional<RelayConnection> { return std::move(*c); },
                     std::move(key), pacing, timeouts) {}

PresenceHolder::~PresenceHolder() {
  stop();
}

void PresenceHolder::stop() {
  std::unique_lock guard(lock_);
  stop_ = true;
  changed_.notify_all();
  // Still starting: the house or the relay is slow, and nothing is owed to either.
  if (!connected_) abandon_.request();
  // Going offline is given a moment; whatever still runs after it is abandoned.
  if (!changed_.wait_for(guard, stop_grace_, [this] { return finished_; })) abandon_.request();
  guard.unlock();
  if (thread_.joinable()) thread_.join();
}

void PresenceHolder::finish() {
  holding_.store(false);
  std::lock_guard guard(lock_);
  finished_ = true;
  changed_.notify_all();
}

void PresenceHolder::run(PresenceStart start, VoiceKey key, PresencePacing pacing, RelayTimeouts timeouts,
                         const std::function<void()>& started) {
  std::optional<RelayConnection> connection = start(abandon_);
  if (!connection) return finish();
  std::unique_lock guard(lock_);
  connected_ = true;
  // Said only now: whoever hears it and stops at once gets the offline event too.
  if (started) {
    guard.unlock();
    started();
    guard.lock();
  }
  auto next = RelayClock::now() + pacing.beat;
  while (!changed_.wait_until(guard, next, [this] { return stop_; })) {
    guard.unlock();
    if (!beat_once(*connection, key, "online", timeouts)) {
      // The connection is gone; drop it and end quietly.
      return finish();
    }
    beats_.fetch_add(1);
    next = RelayClock::now() + pacing.beat;
    guard.lock();
  }
  guard.unlock();
  set_relay_deadline(*connection, RelayClock::now() + pacing.stop_grace, "going offline took too long");
  // Closed only once the relay has ruled on going offline (or the stop grace has passed): every
  // beat's ruling is still unread, and a socket closed with unread data is reset rather than shut,
  // so a relay still answering an earlier beat would fail its write and never read this event.
  if (auto sent = send_presence(*connection, key, "offline")) {
    (void)await_ruling(*connection, *sent, std::numeric_limits<std::size_t>::max());
  }
  close_relay(*connection);
  finish();
}

std::unique_ptr<PresenceHolder> start_play_presence(net::OriginClient& client, std::string origin,
                                                    const std::filesystem::path& voice_directory,
                                                    PresenceReports reports, const RelayTimeouts& timeouts,
                                                    PresencePacing pacing) {
  struct stat st {};
  if (::stat((voice_directory / kVoiceFile).c_str(), &st) != 0) return nullptr;
  auto key = load_voice(voice_directory);
  if (!key) return nullptr;
  auto start = [&client, origin = std::move(origin), key = *key, unavailable = std::move(reports.unavailable),
                timeouts](RelayAbandon& abandon) -> std::optional<RelayConnection> {
    client.set_cancel(&abandon.token());
    auto relay = house_relay(client, origin);
    client.set_cancel(nullptr);
    if (!relay) return std::nullopt;
    auto connection = connect_relay(*relay, key, timeouts, &abandon);
    Result<std::string> sent = connection ? send_presence(*connection, key, "online") : fail(connection.error());
    if (!sent) {
      // Given up because the game is over: nothing worth saying.
      if (!abandon.requested() && unavailable) unavailable(sent.error());
      return std::nullopt;
    }
    return std::move(*connection);
  };
  auto started = [online = std::move(reports.online), npub = key->npub()] {
    if (online) online(npub);
  };
  return std::make_unique<PresenceHolder>(std::move(start), std::move(*key), pacing, timeouts, std::move(started));
}

}  // namespace vey::hive
