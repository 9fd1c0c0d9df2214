// The terminal layouts of the three hive reads.
#include "vey/core/terminal_text.h"
#include "vey/hive/hive_reading.h"

namespace vey::hive {
namespace {

std::string clean(std::string_view text, std::size_t n) {
  return truncate_chars(sanitize_line(text), n);
}

}  // namespace

std::string room_text(const Room& room, std::int64_t now) {
  // The scope and relay come from the origin, so they are cleaned like everything else.
  std::string out = sanitize_line(room.scope) + " · relay " +
                    (room.relay && !room.relay->empty() ? sanitize_line(*room.relay) : "none") + "\n";
  if (room.messages.empty()) return out + "nothing said here yet\n";
  for (const Message& m : oldest_first(room.messages)) {
    const Author author = author_of(m);
    out += pad_left(age_text(m.at, now), 8) + "  " + (author.marked ? "~" : " ") +
           pad_right(clean(author.name, 18), 18) + "  " + clean(m.content, 70) + "\n";
  }
  return out + "\n~ = a name nobody checked; blank = sworn on the register\n";
}

std::string channels_text(const Channels& channels) {
  std::string out =
      "relay " + (channels.relay && !channels.relay->empty() ? sanitize_line(*channels.relay) : "none posted") + "\n";
  if (channels.channels.empty()) return out + "the hive posted no rooms\n";
  for (const Channel& c : channels.channels) {
    out += "  #" + pad_right(clean(c.name, 14), 14) + " " + clean(c.about, 56) + "\n";
    // The id is what --room takes; a clean one prints unchanged.
    out += std::string(3 + 14 + 1, ' ') + sanitize_line(c.id) + "\n";
  }
  return out;
}

std::string outbox_text(const Outbox& outbox, std::int64_t now) {
  std::string out = "the beekeeper's outbox — " + std::to_string(outbox.composed) + " composed, " +
                    std::to_string(outbox.queued) + " queued\n";
  for (const Note& n : outbox.notes) {
    out += pad_left(age_text(n.created_at, now), 8) + "  " + (n.carried ? "  " : "· ") + clean(n.content, 92) + "\n";
  }
  return out + "\n· = not yet carried by a relay\n";
}

}  // namespace vey::hive
