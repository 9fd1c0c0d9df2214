// The hive's room, outbox and channel-list documents, read strictly and laid out for a terminal.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "vey/hive/hive_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey;
  std::int64_t now = 0;
  if (size >= sizeof now) std::memcpy(&now, data, sizeof now);
  auto document = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) {
    // Not JSON: the first bytes are still a hostile clock for the age text, mirrored about zero
    // (-2^63 has no mirror and is used as it is).
    (void)hive::age_text(now == std::numeric_limits<std::int64_t>::min() ? now : -now, now);
    return 0;
  }
  std::string shown;
  if (auto room = hive::read_room(*document)) shown += hive::room_text(*room, now);
  if (auto outbox = hive::read_outbox(*document)) shown += hive::outbox_text(*outbox, now);
  if (auto channels = hive::read_channels(*document)) shown += hive::channels_text(*channels);
  for (char c : shown) {
    // Only line breaks of our own; no other control character reaches the terminal.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) __builtin_trap();
  }
  return 0;
}
