#pragma once
// Signed hive events (the relay protocol's event layout): how the id is computed, signing with a
// voice key (BIP-340, auxiliary data fixed at 32 zero bytes, so signing is deterministic) and the
// checks an event passes before it is sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/clock.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/voice_key.h"

namespace vey::hive {

using Tags = std::vector<std::vector<std::string>>;

inline constexpr std::int64_t kKindNote = 1;          // town stream, tag ["t", "vey"]
inline constexpr std::int64_t kKindRoomMessage = 9;   // a room, tag ["h", room id]
inline constexpr std::int64_t kKindPresence = 20001;  // no tags; online, away or offline
inline constexpr std::int64_t kKindAuth = 22242;      // ["relay", url], ["challenge", text]

struct Event {
  std::string id;      // 64 lower-case hex digits
  std::string pubkey;  // 64 lower-case hex digits, x-only
  std::int64_t created_at = 0;
  std::int64_t kind = 0;
  Tags tags;
  std::string content;
  std::string sig;  // 128 lower-case hex digits

  bool operator==(const Event&) const = default;
};

// SHA-256 of the compact canonical text of [0, pubkey, created_at, kind, tags, content], as 64
// lower-case hex digits. Fails only when a text is not UTF-8.
Result<std::string> event_id(std::string_view pubkey, std::int64_t created_at, std::int64_t kind, const Tags& tags,
                             std::string_view content);

// Fails with "could not sign: {}".
Result<Event> sign_event(const VoiceKey& key, std::int64_t created_at, std::int64_t kind, const Tags& tags,
                         std::string_view content);

// In order: the id, the pubkey, the signature's form, the signature itself. Each failure is one of
// the event texts ("event id does not match its own contents", …).
Status verify_event(const Event& event);

// The wire object, seven members.
Json event_json(const Event& event);
// Reads the wire object; members of the wrong type fail with a short phrase.
Result<Event> event_from_json(const Json& value);

// Events are stamped with the one wall clock.
using vey::unix_now;

}  // namespace vey::hive
