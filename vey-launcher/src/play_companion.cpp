#include "play_companion.h"

#include <ostream>

#include "vey/core/terminal_text.h"
#include "vey/hive/presence.h"
#include "vey/hive/voice.h"

namespace vey::launcher {
namespace {

// Keeps the player's voice online at the house relay while the game runs.
class HivePresence : public PlayCompanion {
 public:
  explicit HivePresence(std::unique_ptr<hive::PresenceHolder> holder) : holder_(std::move(holder)) {}
  void stop() override { holder_->stop(); }

 private:
  std::unique_ptr<hive::PresenceHolder> holder_;
};

}  // namespace

std::unique_ptr<PlayCompanion> start_play_companion(Context& ctx, const std::string& slug) {
  if (ctx.has("--quiet")) return nullptr;
  auto presence =
      hive::start_play_presence(ctx.client(), ctx.settings.origin, hive::voice_dir(ctx.env, ctx.settings.state_dir));
  if (presence.failure) {
    ctx.err << "vey: hive presence unavailable (" << sanitize_line(*presence.failure) << ") — playing anyway\n";
    return nullptr;
  }
  if (!presence.holder) return nullptr;
  ctx.out << "hive: " << presence.npub << " online while you play " << slug << "\n";
  ctx.out.flush();
  return std::make_unique<HivePresence>(std::move(presence.holder));
}

}  // namespace vey::launcher
