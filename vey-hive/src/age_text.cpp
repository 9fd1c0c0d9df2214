// Ages and authors of the things the hive shows.
#include <algorithm>

#include "vey/core/text.h"
#include "vey/hive/hive_reading.h"
#include "vey/hive/identity.h"

namespace vey::hive {
namespace {

// A span of s ≥ 0 seconds.
std::string span(std::uint64_t s) {
  auto text = [](std::uint64_t n, char unit) { return std::to_string(n) + unit; };
  if (s < 60) return text(s, 's');
  if (s < 3600) return text(s / 60, 'm');
  if (s <= 86399) return text(s / 3600, 'h');
  if (s <= 31535999) return text(s / 86400, 'd');
  return text(s / 31536000, 'y');
}

}  // namespace

std::string age_text(std::int64_t then, std::int64_t now) {
  // The distance between two 64-bit times always fits in 64 unsigned bits; the signed difference
  // does not (a hostile time of -2^63 overflows it), so it is never formed.
  const auto a = static_cast<std::uint64_t>(now), b = static_cast<std::uint64_t>(then);
  if (now < then) return "in " + span(b - a);
  const std::uint64_t d = a - b;
  if (d < 5) return "just now";
  return span(d) + " ago";
}

Author author_of(const Message& message) {
  if (message.house) return {"the house", false};
  if (message.who) {
    if (auto name = trim(*message.who); !name.empty()) return {std::string(name), false};
  }
  if (message.display) {
    if (auto name = trim(*message.display); !name.empty()) return {std::string(name), true};
  }
  return {short_name(message.npub), true};
}

std::vector<Message> oldest_first(std::vector<Message> messages) {
  std::ranges::stable_sort(messages, {}, &Message::at);
  return messages;
}

}  // namespace vey::hive
