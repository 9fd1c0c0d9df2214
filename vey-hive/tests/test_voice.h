#pragma once
// Fixed voice keys for tests.
#include <string>

#include "vey/core/text.h"
#include "vey/hive/voice_key.h"

namespace vey::hive::testkeys {

inline VoiceKey key(unsigned char last_byte = 3) {
  std::string secret(32, '\0');
  secret[31] = static_cast<char>(last_byte);
  return *VoiceKey::from_secret(secret);
}

}  // namespace vey::hive::testkeys
