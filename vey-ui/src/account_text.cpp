/*
 * Text and parsing helpers for the Account window: describing the signer, reading two settings
 * from the environment, formatting a pairing code, and turning a typed sign-in code or private key
 * into a checked value or a message for the player.
 */
#include "vey/ui/account_text.h"

#include <limits>

#include "vey/core/text.h"
#include "vey/vault/sign_in_message.h"

namespace vey::ui {

std::string signer_description(const broker::SignerView& signer) {
  if (!signer.keystore_exists) return "no account on this machine — make one in Account";
  if (!signer.address) return "a keystore is there but names no address";
  return *signer.address + (signer.unlocked ? " · unlocked for this session" : " · locked — a passphrase unlocks it");
}

std::uint64_t relock_minutes(const Environment& env) {
  const std::optional<std::string> raw = env.get("VEY_RELOCK_MINUTES");
  if (!raw) return kDefaultRelockMinutes;
  std::string_view digits = trim(*raw);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultRelockMinutes;
  std::uint64_t minutes = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultRelockMinutes;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying. For 18446744073709551616, minutes is 1844674407370955161 before
    // the last digit and the bound is (max − 6) / 10 = 1844674407370955160, so the default is
    // returned. A final 5 passes and yields the maximum.
    if (minutes > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultRelockMinutes;
    minutes = minutes * 10 + digit;
  }
  return minutes;
}

bool lock_screen_enabled(const Environment& env) {
  const std::optional<std::string> raw = env.get("VEY_LOCK_SCREEN");
  if (!raw) return true;
  const std::string_view value = trim(*raw);
  // Only these exact lower-case words disable it; "OFF" or any other value keeps the lock screen
  // on.
  return value != "0" && value != "off" && value != "no";
}

std::string pairing_code_text(std::string_view code) {
  // Only an eight-character code is split, so "ABCD2345" shows as "ABCD-2345"; other lengths pass
  // through unchanged.
  if (code.size() != 8) return std::string(code);
  return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

Result<std::string> window_signin_code(std::string_view typed) {
  std::string code;
  for (char c : trim(typed)) {
    if (c != '-') code += c;
  }
  if (auto checked = vault::check_nonce(code); !checked) {
    // The nonce rule speaks for `prove`; here only its reason is wanted.
    std::string_view reason = checked.error();
    if (reason.starts_with("prove: ")) reason.remove_prefix(7);
    if (reason.ends_with('.')) reason.remove_suffix(1);
    return fail("That is not a sign-in code — " + std::string(reason) + ". The page shows one like ABCD-2345.");
  }
  return code;
}

Result<std::string> typed_private_key(std::string_view typed) {
  std::string_view hex = trim(typed);
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return fail("That is not hexadecimal — nothing was written.");
  }
  // Hex is checked before length, so a bad character is reported ahead of a wrong count. Empty
  // input reaches here and reports 0.
  if (hex.size() != 64) {
    return fail("A private key is 64 hex characters (32 bytes); that was " + std::to_string(hex.size()) + ".");
  }
  return hex_decode(hex);
}

}  // namespace vey::ui
