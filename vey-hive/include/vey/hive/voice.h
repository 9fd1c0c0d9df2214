#pragma once
// The voice on this machine: one key file, voice.nsec, in the voice directory.
#include <filesystem>
#include <functional>
#include <string>

#include "vey/core/env.h"
#include "vey/core/result.h"
#include "vey/hive/voice_key.h"

namespace vey::hive {

inline constexpr std::string_view kVoiceFile = "voice.nsec";

// VEY_VOICE_DIR unchanged when set, else {state_dir}/voice.
std::filesystem::path voice_dir(const Environment& env, const std::filesystem::path& state_dir);

// Reads and checks {dir}/voice.nsec (surrounding white space allowed).
Result<VoiceKey> load_voice(const std::filesystem::path& dir);

// Draws a secret key: up to 8 draws of 32 bytes until one is a valid key. `draw` is the entropy
// source (getentropy in the program).
using EntropySource = std::function<Result<std::string>(std::size_t)>;
Result<VoiceKey> draw_voice_key(const EntropySource& draw);

// Makes a new voice at {dir}/voice.nsec: the directory 0700, the file 0600 from the moment it
// exists. An existing file is refused unless `replace`, and then replaced whole by a rename.
Result<VoiceKey> make_voice(const std::filesystem::path& dir, bool replace, const EntropySource& draw);

}  // namespace vey::hive
