#pragma once
// EIP-4361 sign-in messages and the rule for their nonces.
#include <chrono>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

inline constexpr int kSignInChainId = 4663;

// Exactly ten lines joined by "\n", no final line feed.
std::string sign_in_message(std::string_view domain, std::string_view address, std::string_view statement,
                            std::string_view nonce, std::chrono::system_clock::time_point issued_at);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; a time before 1970 reads as 1970-01-01T00:00:00Z.
std::string issued_at_text(std::chrono::system_clock::time_point when);

// Empty, too short (at most 7 bytes), too long (over 128 bytes) or not alphanumeric: an error
// text beginning "prove: ".
Status check_nonce(std::string_view nonce);

}  // namespace vey::vault
