#pragma once
// The account windows' words and settings that need no display: the signer description, the
// relock and lock-screen settings, how a pairing code is shown and how a typed sign-in code is read.
#include <cstdint>
#include <string>
#include <string_view>

#include "vey/broker/signer_state.h"
#include "vey/core/env.h"
#include "vey/core/result.h"

namespace vey::ui {

// One line for the Signing window and the lock screen.
std::string signer_description(const broker::SignerView& signer);

inline constexpr std::uint64_t kDefaultRelockMinutes = 30;
// VEY_RELOCK_MINUTES: trimmed decimal minutes with an optional leading "+"; unset, empty, a lone
// sign, a "-", any other character or an overflow is 30. 0 switches relocking off.
std::uint64_t relock_minutes(const Environment& env);
// VEY_LOCK_SCREEN: off exactly when its trimmed value is "0", "off" or "no".
bool lock_screen_enabled(const Environment& env);

// An eight-character code as "ABCD-2345"; any other length as given.
std::string pairing_code_text(std::string_view code);

// The typed sign-in code trimmed and without dashes, or the sentence that refuses it.
Result<std::string> window_signin_code(std::string_view typed);

// A typed private key: trimmed, a leading "0x" or "0X" dropped, 32 bytes of hexadecimal.
Result<std::string> typed_private_key(std::string_view typed);

}  // namespace vey::ui
