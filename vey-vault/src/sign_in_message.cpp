#include "vey/vault/sign_in_message.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"

#include <cstdio>
#include <ctime>

namespace vey::vault {

// Builds the EIP-4361 sign-in text field by field; the inputs are joined as given, the URI is
// always https on the same domain, and the last line has no trailing newline.
std::string sign_in_message(std::string_view domain, std::string_view address, std::string_view statement,
                            std::string_view nonce, std::chrono::system_clock::time_point issued_at) {
  std::string out;
  out.append(domain).append(" wants you to sign in with your Ethereum account:\n");
  out.append(address).append("\n\n");
  out.append(statement).append("\n\n");
  out.append("URI: https://").append(domain).append("\n");
  out.append("Version: 1\n");
  out.append("Chain ID: ").append(std::to_string(kSignInChainId)).append("\n");
  out.append("Nonce: ").append(nonce).append("\n");
  out.append("Issued At: ").append(issued_at_text(issued_at));
  return out;
}

std::string issued_at_text(std::chrono::system_clock::time_point when) {
  // Sub-second parts are truncated, and times before the epoch clamp to 0, giving
  // 1970-01-01T00:00:00Z.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // UTC in ISO 8601 form; for example 86400 seconds prints 1970-01-02T00:00:00Z.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Sizes are counted in bytes; a valid nonce is 8 to 128 ASCII letters and digits.
Status check_nonce(std::string_view nonce) {
  if (nonce.empty()) return fail("prove: nonce is empty");
  if (nonce.size() <= 7) {
    return fail("prove: nonce is " + std::to_string(nonce.size()) +
                " characters — EIP-4361 wants at least 8, so a captured proof is not cheap to "
                "guess");
  }
  if (nonce.size() > 128) {
    return fail("prove: nonce is " + std::to_string(nonce.size()) + " bytes — 128 is the limit");
  }
  for (std::size_t i = 0; i < nonce.size(); ++i) {
    if (!is_ascii_alnum(nonce[i])) {
      // Shows the whole UTF-8 character starting at the bad byte, so the message never prints half
      // a multibyte character.
      return fail("prove: nonce contains '" + std::string(utf8_character_at(nonce, i)) +
                  "' — EIP-4361 nonces are alphanumeric only. Hex and stripped uuids fit; dashes "
                  "and colons do not.");
    }
  }
  return {};
}

}  // namespace vey::vault
