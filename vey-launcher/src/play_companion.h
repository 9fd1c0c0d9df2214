#pragma once
// What runs beside a watched game: started once the game runs, never holding it back; stopped
// (and its thread joined) once the game has exited, before the play is recorded.
#include <memory>
#include <string>

#include "vey/launcher/command.h"

namespace vey::launcher {

class PlayCompanion {
 public:
  virtual ~PlayCompanion() = default;
  // Ends it and waits for it; called once, after the game exited or when the play is abandoned.
  virtual void stop() = 0;
};

// Starts the companions of a watched play of `slug` (hive presence, unless --quiet), or returns
// nothing when none applies. A companion does its slow work on its own thread; one that cannot
// start says so itself and never stops the game. Until it is stopped, it may write to ctx.out and
// ctx.err and use ctx.client(); the caller uses neither meanwhile.
std::unique_ptr<PlayCompanion> start_play_companion(Context& ctx, const std::string& slug);

}  // namespace vey::launcher
