#pragma once
// The house's view of the hive as the origin serves it: the recent messages of the town stream or
// of one room (hive/room) and the beekeeper's outbox (hive/voice). Both are read strictly: a
// missing required member or a member of the wrong type makes the document unusable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/hive_document.h"

namespace vey::hive {

struct Message {
  std::string id;       // required
  std::int64_t at = 0;  // Unix seconds
  std::int64_t kind = 0;
  std::string content;
  std::string npub;
  std::optional<std::string> who;      // sworn name
  std::optional<std::string> display;  // self-declared name
  bool house = false;
};

struct Room {
  bool posted = false;
  std::optional<std::string> relay;
  std::optional<std::string> room;
  std::string scope;
  std::vector<Message> messages;
};

struct Note {
  std::string id;  // required
  std::int64_t created_at = 0;
  std::string content;
  std::optional<std::string> who;
  bool carried = false;
};

struct Outbox {
  std::vector<Note> notes;
  std::uint64_t composed = 0;
  std::uint64_t queued = 0;
  std::optional<std::string> relay;
};

// Fail with kUnknownShape and what is wrong.
Result<Room> read_room(const Json& document);
Result<Outbox> read_outbox(const Json& document);

// How many messages to ask for: `--limit` as an unsigned number (absent or unreadable: 20),
// bounded to 1..200.
std::uint32_t reading_limit(const std::optional<std::string>& flag);

// "?limit={n}", then "&room={id}" when `room` is non-empty. The id is percent-encoded, so a value
// holding "&", "#", "?" or a line break cannot rewrite the request; plain ids go out unchanged.
std::string room_query(std::uint32_t limit, std::string_view room);

// fetch_hive then the strict reader; a shape error counts as answered.
HiveResult<Room> fetch_room(net::OriginClient& client, std::string_view origin, std::uint32_t limit,
                            std::string_view room);
HiveResult<Outbox> fetch_outbox(net::OriginClient& client, std::string_view origin, std::uint32_t limit);

// "just now", "{span} ago" or "in {span}" with spans of s, m, h, d or y. Any pair of 64-bit
// times works, however far apart.
std::string age_text(std::int64_t then, std::int64_t now);

// Who wrote a message: the house, a sworn name, a self-declared name, or the short npub. Marked
// names are ones nobody checked.
struct Author {
  std::string name;
  bool marked = false;
};
Author author_of(const Message& message);

// The messages oldest first; equal times keep the document's order.
std::vector<Message> oldest_first(std::vector<Message> messages);

// What `vey hive read`, `vey hive rooms` and `vey hive voice` print. Every text that others wrote
// is cleaned and shortened.
std::string room_text(const Room& room, std::int64_t now);
std::string channels_text(const Channels& channels);
std::string outbox_text(const Outbox& outbox, std::int64_t now);

}  // namespace vey::hive
