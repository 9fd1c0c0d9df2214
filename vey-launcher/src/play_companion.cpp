#include "play_companion.h"

namespace vey::launcher {

std::unique_ptr<PlayCompanion> start_play_companion(Context& ctx, const std::string& slug) {
  // --quiet turns presence off. The hive presence holder is not part of this program yet, so
  // a watched play holds nothing beside the game for now.
  if (ctx.has("--quiet")) return nullptr;
  (void)slug;
  return nullptr;
}

}  // namespace vey::launcher
