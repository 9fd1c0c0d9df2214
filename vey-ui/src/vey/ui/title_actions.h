#pragma once
// The actions a title's rows offer in Games and Store, run the same way from both: installs and
// verifies on a worker with their progress in App::activity, games started at once and watched
// until they exit.
#include <string>

#include "vey/ui/app.h"

namespace vey::ui {

// Installs or updates `slug` on a worker, unless it is busy already. Progress goes into its
// activity at most ten times a second; when it ends the lists are read again and the player is
// told, or the row notes why it stopped.
void start_install(App& app, const std::string& slug);
// Re-hashes one build on a worker, with files done in the activity.
void start_verify(App& app, const std::string& slug, const std::string& build);
// Raises the token of what the title is busy with.
void cancel_activity(App& app, const std::string& slug);
// Starts the newest installed build now, from its receipt; reports a failure. The title counts
// as running until the game exits, and its manifest is read again beside it for later launches.
void play_now(App& app, const std::string& slug);

// "{done} of {count} files hashed".
std::string verify_progress_text(std::size_t done, std::size_t count);

}  // namespace vey::ui
