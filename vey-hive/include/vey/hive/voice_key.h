#pragma once
// A voice key: a secp256k1 secret used only for BIP-340 signatures on hive events, with its
// x-only public key. It holds no funds; the secret is wiped when the key dies.
#include <array>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::hive {

class VoiceKey {
 public:
  // "not a valid secp256k1 secret key" unless 32 bytes form a number from 1 to n-1.
  static Result<VoiceKey> from_secret(std::string_view secret32);

  ~VoiceKey();
  VoiceKey(const VoiceKey& other) = default;
  VoiceKey& operator=(const VoiceKey& other) = default;

  const std::array<unsigned char, 32>& secret() const { return secret_; }
  const std::array<unsigned char, 32>& xonly() const { return xonly_; }
  std::string pubkey_hex() const;  // 64 lower-case hex digits, the events' pubkey
  std::string npub() const;
  std::string nsec() const;
  // The 64-byte BIP-340 signature of a 32-byte message (not hashed again), with the auxiliary
  // data fixed at 32 zero bytes. Fails with the signature library's words.
  Result<std::string> sign_digest(std::string_view message32) const;

 private:
  VoiceKey() = default;
  std::array<unsigned char, 32> secret_{};
  std::array<unsigned char, 32> xonly_{};
  // The library's key pair, computed once so each signature costs one signing and no more.
  std::array<unsigned char, 96> keypair_{};
};

}  // namespace vey::hive
