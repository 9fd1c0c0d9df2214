// vey hive, hive read, hive rooms, hive voice: reading the hive through the origin's documents.
// Nothing here touches a relay.
#include <ctime>
#include <ostream>

#include "commands.h"
#include "vey/hive/hive_reading.h"

namespace vey::launcher {
namespace {

std::string unreached(const hive::HiveFailure& failure) {
  return failure.answered ? failure.message : "could not reach the hive — " + failure.message;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

Outcome run_hive_reading(Context& ctx) {
  const std::string word = ctx.args.positionals.empty() ? "" : ctx.args.positionals[0];
  const std::string& origin = ctx.settings.origin;
  const std::uint32_t limit = hive::reading_limit(ctx.args.value("--limit"));

  if (word == "rooms") {
    auto channels = hive::fetch_channels(ctx.client(), origin);
    if (!channels) return fail(unreached(channels.error()));
    ctx.out << hive::channels_text(*channels);
    return 0;
  }
  if (word == "voice") {
    auto outbox = hive::fetch_outbox(ctx.client(), origin, limit);
    if (!outbox) return fail(unreached(outbox.error()));
    ctx.out << hive::outbox_text(*outbox, now());
    return 0;
  }
  // No word, "read", or any other word: the town stream, or one room.
  auto room = hive::fetch_room(ctx.client(), origin, limit, ctx.args.value("--room").value_or(""));
  if (!room) return fail(unreached(room.error()));
  ctx.out << hive::room_text(*room, now());
  return 0;
}

}  // namespace vey::launcher
