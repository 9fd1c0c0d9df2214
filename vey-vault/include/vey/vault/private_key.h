#pragma once
// A secp256k1 private key held in memory only; its bytes are wiped when it dies or is moved from.
#include <array>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/address.h"

namespace vey::vault {

class PrivateKey {
 public:
  // 32 bytes, big-endian; must be non-zero and below the group order. The error is the reason
  // alone, for callers to wrap ("not a secp256k1 key: {error}").
  static Result<PrivateKey> from_bytes(std::string_view bytes);

  ~PrivateKey();
  PrivateKey(const PrivateKey& other) = default;
  PrivateKey& operator=(const PrivateKey& other) = default;
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;

  const std::array<unsigned char, 32>& bytes() const { return bytes_; }
  PublicKey public_key() const;
  std::string address() const;  // EIP-55

 private:
  PrivateKey() = default;
  std::array<unsigned char, 32> bytes_{};
};

}  // namespace vey::vault
