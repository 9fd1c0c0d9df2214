// The account windows' settings and the texts they compute, without a display.
#include <gtest/gtest.h>

#include "vey/broker/consent_text.h"
#include "vey/core/visible_text.h"
#include "vey/ui/account_text.h"

namespace vey::ui {
namespace {

using broker::consent_text_height;
using broker::size_summary;
using vey::visible_text;

// Checks, without opening any window, how account settings are read from a fixed environment map
// and what texts the account and consent windows compute. Each settings case builds a fresh map
// and sets the variable only when the case gives a value, so the unset case exercises the default.
// Texts are compared exactly, so any change of wording in the account or consent code must be
// matched here.
TEST(AccountSettings, RelockMinutes) {
  // Any value that is not a whole non-negative decimal after trimming whitespace and one optional
  // plus sign falls back to 30. One past UINT64_MAX also falls back to 30 rather than saturating.
  const struct {
    const char* value;  // nullptr: unset
    std::uint64_t minutes;
  } cases[] = {
      {nullptr, 30},
      {"5", 5},
      {"+5", 5},
      {" 7\t", 7},
      {"-5", 30},
      {"abc", 30},
      {"", 30},
      {"+", 30},
      {"-", 30},
      {"0", 0},
      {"5m", 30},
      {"1.5", 30},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 30},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    // A null value leaves the variable out entirely, which is a different case from the one that
    // sets it to "".
    if (c.value != nullptr) vars["VEY_RELOCK_MINUTES"] = c.value;
    EXPECT_EQ(relock_minutes(Environment::fixed(vars)), c.minutes) << (c.value ? c.value : "unset");
  }
}

TEST(AccountSettings, LockScreen) {
  // After trimming, only the exact lowercase values "0", "off" and "no" turn the lock screen off;
  // "OFF", "false" and "" leave it on.
  const struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, true}, {"0", false},    {" off ", false}, {"no", false},
               {"OFF", true},   {"false", true}, {"", true},       {"1", true}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.value != nullptr) vars["VEY_LOCK_SCREEN"] = c.value;
    EXPECT_EQ(lock_screen_enabled(Environment::fixed(vars)), c.on) << (c.value ? c.value : "unset");
  }
}

TEST(AccountText, SignerDescription) {
  using broker::SignerView;
  // A default SignerView stands for no account at all.
  EXPECT_EQ(signer_description(SignerView{}), "no account on this machine — make one in Account");
  EXPECT_EQ(signer_description(SignerView{.usable = true, .keystore_exists = true, .address = {}, .unlocked = false}),
            "a keystore is there but names no address");
  SignerView locked{.usable = true, .keystore_exists = true, .address = "0xAbC", .unlocked = false};
  EXPECT_EQ(signer_description(locked), "0xAbC · locked — a passphrase unlocks it");
  locked.unlocked = true;
  EXPECT_EQ(signer_description(locked), "0xAbC · unlocked for this session");
}

TEST(AccountText, TypedCodesAndKeys) {
  EXPECT_EQ(pairing_code_text("ABCD2345"), "ABCD-2345");
  EXPECT_EQ(pairing_code_text("ABC"), "ABC");

  // Surrounding whitespace and the hyphen are dropped and the letter case is kept, so the code
  // copied from the page becomes the eight-character nonce.
  EXPECT_EQ(window_signin_code(" abcd-2345 ").value(), "abcd2345");
  EXPECT_EQ(window_signin_code("ABC-2345").error(),
            "That is not a sign-in code — nonce is 7 characters — EIP-4361 wants at least 8, so a captured "
            "proof is not cheap to guess. The page shows one like ABCD-2345.");
  EXPECT_NE(window_signin_code("ABCD:2345").error().find("contains ':'"), std::string::npos);

  // Sixty-four 'a' digits decode to 32 bytes of 0xaa; the prefix is accepted in either case, and
  // so is surrounding whitespace.
  const std::string key(64, 'a');
  EXPECT_EQ(typed_private_key("0x" + key).value(), std::string(32, '\xaa'));
  EXPECT_EQ(typed_private_key(" 0X" + key + "\n").value().size(), 32u);
  // A wrong length is reported with the count that was typed; the next case has the right length
  // and fails only on the 'g'.
  EXPECT_EQ(typed_private_key(key.substr(1)).error(), "A private key is 64 hex characters (32 bytes); that was 63.");
  EXPECT_EQ(typed_private_key("0x" + key.substr(1) + "g").error(), "That is not hexadecimal — nothing was written.");
}

TEST(ConsentText, SizeAndHeight) {
  EXPECT_EQ(size_summary("vey chat"), "1 line, 8 bytes");
  // The embedded NUL counts as a byte and does not end the text, so the result is 15 bytes over
  // three lines.
  EXPECT_EQ(size_summary(std::string("vey chat\nhi\0\nx", 15)), "3 lines, 15 bytes");
  // The height grows with the line count and stops growing after ten lines, so a huge count gives
  // the same 186 as eleven.
  EXPECT_EQ(consent_text_height(1), 84);
  EXPECT_EQ(consent_text_height(5), 104);
  EXPECT_EQ(consent_text_height(10), 184);
  EXPECT_EQ(consent_text_height(11), 186);
  EXPECT_EQ(consent_text_height(100000), 186);
}

}  // namespace
}  // namespace vey::ui
