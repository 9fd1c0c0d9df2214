// vey hive, hive read, hive rooms, hive voice: reading the hive through the origin's documents.
// Nothing here touches a relay.
#include <ctime>
#include <ostream>

#include "commands.h"
#include "vey/core/clock.h"
#include "vey/hive/hive_reading.h"
#include "vey/net/reach.h"

namespace vey::launcher {
namespace {

std::string unreached(const hive::HiveFailure& failure) {
  return failure.answered ? failure.message : net::could_not_reach("the hive", failure.message);
}

}  // namespace

Outcome run_hive_reading(Context& ctx) {
  const std::string word = ctx.args.positionals.empty() ? "" : ctx.args.positionals[0];
  const std::string& origin = ctx.settings.origin;
  const std::uint32_t limit = hive::reading_limit(ctx.args.value("--limit"));

  if (word == "rooms") {
    auto channels = hive::fetch_channels(ctx.client(), origin);
    if (!channels) return fail(unreached(channels.error()));
    ctx.out << hive::channels_text(*channels);
    return Exit::ok;
  }
  if (word == "voice") {
    auto outbox = hive::fetch_outbox(ctx.client(), origin, limit);
    if (!outbox) return fail(unreached(outbox.error()));
    ctx.out << hive::outbox_text(*outbox, unix_now());
    return Exit::ok;
  }
  // No word, "read", or any other word: the town stream, or one room.
  auto room = hive::fetch_room(ctx.client(), origin, limit, ctx.args.value("--room").value_or(""));
  if (!room) return fail(unreached(room.error()));
  ctx.out << hive::room_text(*room, unix_now());
  return Exit::ok;
}

}  // namespace vey::launcher
