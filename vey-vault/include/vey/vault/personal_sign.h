#pragma once
// EIP-191 personal messages: the digest, signing with a key, and recovering the signer.
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/private_key.h"
#include "vey/vault/sha256.h"

namespace vey::vault {

// Keccak-256 of 0x19, "Ethereum Signed Message:\n", the decimal length, and the message.
Digest32 personal_digest(std::string_view message);

// The signature text of the personal digest of `message`: deterministic (RFC 6979, no added
// randomness), low-s, v = 27 + recovery id. Fails with "signing failed: {error}".
Result<std::string> personal_sign(const PrivateKey& key, std::string_view message);

// The EIP-55 address of the key that signed `message`. Accepts "0x"/"0X" or no prefix and v as
// 27/28 or 0/1; every format problem is its own error text.
Result<std::string> recover_signer(std::string_view message, std::string_view signature);

}  // namespace vey::vault
