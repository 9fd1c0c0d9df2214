/*
 * Tests the voice key layer: bech32 text for keys, loading a key file, creating one with private
 * permissions, drawing a secret from an entropy source, and choosing the voice directory. Entropy
 * is passed in as an EntropySource, so each test fixes the exact bytes drawn and can count the
 * calls. Files live in a Sandbox directory, so their contents and permission bits can be checked
 * on disk.
 */
#include "vey/hive/voice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bech32.h"
#include "test_voice.h"
#include "vey/core/files.h"
#include "vey/testing/sandbox.h"

namespace vey::hive {
namespace {

// Keeps only the permission bits, masking off the file type with 07777. If stat fails, the zeroed
// struct yields 0, which fails any mode comparison.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Bech32, PublishedKeyExamplesRoundTrip) {
  const struct {
    const char* text;
    const char* hrp;
    const char* hex;
  } cases[] = {
      {"npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg", "npub",
       "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e"},
      {"nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5", "nsec",
       "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"},
  };
  // Each example is decoded to its prefix and bytes, then encoded back, so both directions must
  // reproduce the same text.
  for (const auto& [text, hrp, hex] : cases) {
    auto decoded = bech32_decode(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error();
    EXPECT_EQ(decoded->hrp, hrp);
    EXPECT_EQ(hex_encode(decoded->bytes), hex);
    EXPECT_EQ(bech32_encode(hrp, *hex_decode(hex)), text);
  }
  // The nsec example's own public key, as its npub.
  auto key = VoiceKey::from_secret(*hex_decode(cases[1].hex));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->nsec(), cases[1].text);
  EXPECT_TRUE(bech32_decode(key->npub()));
}

// Each damaged text gives one exact error. The first differs from good only in its final
// character, which breaks the checksum, and the second differs only in its capital first letter.
TEST(Bech32, RefusesDamage) {
  const std::string good = "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptq", "bad checksum"},
      {"Npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg", "mixed case"},
      {"npub", "no separator"},
      {"1qqqqqqqq", "empty human-readable part"},
      {"npub1qqqqb", "too short for a checksum"},
      {"npub1bqqqqqq", "invalid character b"},
      {"", "no separator"},
  };
  for (const auto& [text, error] : cases) {
    auto decoded = bech32_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
  // Upper case is the same key.
  std::string upper = good;
  // Text that is all upper case is accepted; only a mix of cases is refused, as the second case
  // above shows.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(bech32_decode(upper));
}

TEST(LoadVoice, EveryWayAKeyFileCanBeWrong) {
  testing::Sandbox sandbox;
  const auto dir = sandbox.root() / "voice";
  // Every call rewrites the key file before loading it, so each case sees only its own text.
  auto load_text = [&](const std::string& text) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(write_file_atomic(dir / kVoiceFile, text));
    return load_voice(dir);
  };
  EXPECT_EQ(load_voice(dir).error(), "no voice on this machine yet — `vey hive voice-new` makes one");

  const VoiceKey key = testkeys::key(9);
  // Blank lines and the spaces around the key are trimmed before decoding.
  auto good = load_text("\n  " + key.nsec() + " \n\n");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->npub(), key.npub());

  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {key.npub() + "\n", "expected an nsec, got an npub"},
      {"\n\n   \n", "not a bech32 key: no separator"},
      {bech32_encode("nsec", std::string(31, '\x01')), "a secret key is 32 bytes"},
      {bech32_encode("nsec", std::string(32, '\0')), "not a valid secp256k1 secret key"},
  };
  // Each case gets past the checks that the previous one failed: first the nsec prefix, then
  // bech32 decoding, then the 32-byte length, then the key itself.
  for (const auto& [text, error] : cases) {
    auto loaded = load_text(text);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), error);
  }
}

TEST(MakeVoice, PrivateFromTheStartAndNeverReplacedUnasked) {
  testing::Sandbox sandbox;
  const auto dir = sandbox.root() / "state" / "voice";
  // The source returns n - 1 zero bytes and then 0x05, so the drawn secret is the same on every
  // run.
  EntropySource os = [](std::size_t n) { return Result<std::string>(std::string(n - 1, '\0') + "\x05"); };
  auto first = make_voice(dir, false, os);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / kVoiceFile), 0600u);
  auto text = read_file(dir / kVoiceFile);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, first->nsec() + "\n");

  // Without the replace flag, a second call fails and leaves the file exactly as it was.
  auto again = make_voice(dir, false, os);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "a voice already exists at " + (dir / kVoiceFile).string() +
                " — `--yes` replaces it, and everything said under the old npub stays under the old npub");
  EXPECT_EQ(*read_file(dir / kVoiceFile), *text);

  EntropySource other = [](std::size_t n) { return Result<std::string>(std::string(n - 1, '\0') + "\x06"); };
  // With the flag set, a different key replaces the old one, load_voice then reads the new key,
  // and the file keeps mode 0600.
  auto replaced = make_voice(dir, true, other);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->npub(), first->npub());
  EXPECT_EQ(load_voice(dir)->npub(), replaced->npub());
  EXPECT_EQ(mode_of(dir / kVoiceFile), 0600u);
}

TEST(DrawVoiceKey, RedrawsInvalidBytesAtMostEightTimes) {
  int draws = 0;
  // A source that yields only zeros is called exactly eight times before the draw gives up.
  EntropySource zeros = [&draws](std::size_t n) {
    ++draws;
    return Result<std::string>(std::string(n, '\0'));
  };
  auto never = draw_voice_key(zeros);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error(), "could not draw a valid key from the entropy pool");
  EXPECT_EQ(draws, 8);

  draws = 0;
  EntropySource late = [&draws](std::size_t n) {
    // The first seven draws are zeros and the eighth is all 0x11 bytes, which succeeds, so the
    // eighth draw is still accepted.
    return Result<std::string>(++draws < 8 ? std::string(n, '\0') : std::string(n, '\x11'));
  };
  EXPECT_TRUE(draw_voice_key(late));

  EntropySource broken = [](std::size_t) { return Result<std::string>(fail("Function not implemented")); };
  // A failing source ends the draw at once, and its own message follows the "no entropy available"
  // prefix.
  EXPECT_EQ(draw_voice_key(broken).error(), "no entropy available: Function not implemented");
}

TEST(VoiceDir, EnvironmentFirstThenStateDirectory) {
  EXPECT_EQ(voice_dir(Environment::fixed({{"VEY_VOICE_DIR", "/x/v"}}), "/s"), "/x/v");
  EXPECT_EQ(voice_dir(Environment::fixed({}), "/s"), "/s/voice");
  // An empty VEY_VOICE_DIR counts as unset and falls back to the voice directory under the state
  // path.
  EXPECT_EQ(voice_dir(Environment::fixed({{"VEY_VOICE_DIR", ""}}), "/s"), "/s/voice");
}

}  // namespace
}  // namespace vey::hive
