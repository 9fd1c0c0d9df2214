/*
 * Keeps the voice secret key as a single bech32 nsec line in a file in the voice directory.
 * voice_dir chooses that directory, load_voice reads and decodes the key, and make_voice draws a
 * new key from an entropy source and writes it. The secret text and bytes are wiped once they have
 * been used.
 */
#include "vey/hive/voice.h"

#include <sys/stat.h>

#include <cerrno>

#include "bech32.h"
#include "vey/core/files.h"
#include "vey/core/text.h"
#include "vey/vault/secret.h"

namespace vey::hive {

std::filesystem::path voice_dir(const Environment& env, const std::filesystem::path& state_dir) {
  if (auto dir = env.get_non_empty("VEY_VOICE_DIR")) return *dir;  // empty counts as unset
  return state_dir / "voice";
}

Result<VoiceKey> load_voice(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kVoiceFile;
  struct stat st {};
  // Only a missing file gets the hint about voice-new. Any other stat failure falls through to
  // read_file, and its error is reported together with the path.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return fail("no voice on this machine yet — `vey hive voice-new` makes one");
  }
  auto text = read_file(path, 64 * 1024);
  if (!text) return fail(path_error(path, text.error()));
  // trim removes the trailing newline that make_voice writes.
  auto decoded = bech32_decode(trim(*text));
  vault::wipe(*text);
  if (!decoded) return fail("not a bech32 key: " + decoded.error());
  if (decoded->hrp != "nsec") return fail("expected an nsec, got an " + decoded->hrp);
  if (decoded->bytes.size() != 32) {
    vault::wipe(decoded->bytes);
    return fail("a secret key is 32 bytes");
  }
  auto key = VoiceKey::from_secret(decoded->bytes);
  vault::wipe(decoded->bytes);
  return key;
}

Result<VoiceKey> draw_voice_key(const EntropySource& draw) {
  // Up to 8 draws. from_secret rejects 32 bytes that are not a valid secp256k1 secret, so a new
  // draw is tried; an entropy failure ends the loop at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto bytes = draw(32);
    if (!bytes) return fail("no entropy available: " + bytes.error());
    auto key = VoiceKey::from_secret(*bytes);
    vault::wipe(*bytes);
    if (key) return key;
  }
  return fail("could not draw a valid key from the entropy pool");
}

Result<VoiceKey> make_voice(const std::filesystem::path& dir, bool replace, const EntropySource& draw) {
  const std::filesystem::path path = dir / kVoiceFile;
  struct stat st {};
  // lstat, so a symlink at the path counts as an existing voice and is not followed.
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && !replace) {
    return fail("a voice already exists at " + path.string() +
                " — `--yes` replaces it, and everything said under the old npub stays under the old npub");
  }
  auto key = draw_voice_key(draw);
  if (!key) return key;
  if (auto made = make_dirs(dir, 0700); !made) return fail(made.error());
  // make_dirs leaves an existing directory's mode as it was, so the directory is forced to 0700
  // here.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(errno_text(errno));
  std::string text = key->nsec() + "\n";
  Status written = exists ? replace_private_file(path, text) : create_file_exclusive(path, text, 0600);
  vault::wipe(text);
  if (!written) return fail(written.error());
  // Forces 0600 on a replaced file as well as a new one.
  if (::chmod(path.c_str(), 0600) != 0) return fail(errno_text(errno));
  return key;
}

}  // namespace vey::hive
