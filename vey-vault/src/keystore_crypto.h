#pragma once
// The primitives of the keystore: scrypt for the key, AES-128-CTR for the secret, Keccak-256 for
// the MAC.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/sha256.h"

namespace vey::vault {

// Wiped when it dies.
struct DerivedKey {
  std::array<unsigned char, 32> bytes{};
  DerivedKey() = default;
  DerivedKey(const DerivedKey&) = delete;
  DerivedKey& operator=(const DerivedKey&) = delete;
  ~DerivedKey();
};

// scrypt(passphrase, salt, n, r, p) into 32 bytes. `n` must already be a power of two above 1.
// Parameters scrypt cannot take fail as "bad scrypt parameters: {error}".
Status derive_key(std::string_view passphrase, std::string_view salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
                  DerivedKey& out);

// The working memory scrypt allocates for these parameters, or 0 when it does not fit in size_t.
std::uint64_t scrypt_memory(std::uint64_t n, std::uint64_t r, std::uint64_t p);

// AES-128-CTR with the first 16 bytes of `key` and `iv` as the initial counter block. The same
// call encrypts and decrypts. `iv` must be 16 bytes; the output has the input's length.
Result<std::string> aes128_ctr(const DerivedKey& key, std::string_view iv, std::string_view data);

// Keccak-256(DK[16..32] ‖ ciphertext).
Digest32 keystore_mac(const DerivedKey& key, std::string_view ciphertext);

}  // namespace vey::vault
