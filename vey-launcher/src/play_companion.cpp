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
  // The holder's thread writes these lines while the game runs; until it is stopped nothing else
  // writes to either stream, and it uses the origin client alone.
  hive::PresenceReports reports;
  reports.online = [&ctx, slug](const std::string& npub) {
    ctx.out << "hive: " << npub << " online while you play " << slug << "\n";
    ctx.out.flush();
  };
  reports.unavailable = [&ctx](const std::string& failure) {
    ctx.err << "vey: hive presence unavailable (" << sanitize_line(failure) << ") — playing anyway\n";
    ctx.err.flush();
  };
  auto holder = hive::start_play_presence(ctx.client(), ctx.settings.origin,
                                          hive::voice_dir(ctx.env, ctx.settings.state_dir), std::move(reports));
  if (!holder) return nullptr;
  return std::make_unique<HivePresence>(std::move(holder));
}

}  // namespace vey::launcher
