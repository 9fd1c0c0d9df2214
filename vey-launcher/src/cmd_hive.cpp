// vey hive …: the speaking words go to cmd_hive_speak.cpp, everything else (no word, read, rooms,
// voice) to the reading side in cmd_hive_reading.cpp.
#include <array>
#include <string_view>

#include "commands.h"

namespace vey::launcher {

Outcome run_hive(Context& ctx) {
  static constexpr std::array<std::string_view, 4> kSpeaking = {"voice-new", "whoami", "say", "presence"};
  const auto& words = ctx.args.positionals;
  if (!words.empty()) {
    for (std::string_view word : kSpeaking) {
      if (words[0] == word) return run_hive_speak(ctx);
    }
  }
  return run_hive_reading(ctx);
}

}  // namespace vey::launcher
