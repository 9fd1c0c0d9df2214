/*
 * Wraps a 32-byte secp256k1 secret key that from_bytes accepts only when libsecp256k1 validates
 * it, so every PrivateKey built that way holds a usable scalar. Moves copy the bytes and wipe the
 * source, and the destructor wipes its own copy. public_key and address derive the uncompressed
 * point and its EIP-55 address from these bytes on each call.
 */
#include "vey/vault/private_key.h"

#include <algorithm>
#include <string>

#include "vey/vault/secp_context.h"
#include "vey/vault/secret.h"

namespace vey::vault {

Result<PrivateKey> PrivateKey::from_bytes(std::string_view bytes) {
  if (bytes.size() != 32) {
    return fail("a private key is 32 bytes; that was " + std::to_string(bytes.size()));
  }
  PrivateKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  // Rejects zero and values at or above the curve order.
  if (secp256k1_ec_seckey_verify(secp_context(), key.bytes_.data()) != 1) {
    return fail("the number is zero or not below the group order");
  }
  return key;
}

PrivateKey::~PrivateKey() {
  wipe(bytes_.data(), bytes_.size());
}

// The source's bytes are wiped after the copy, so the secret is held in one place only.
PrivateKey::PrivateKey(PrivateKey&& other) noexcept : bytes_(other.bytes_) {
  wipe(other.bytes_.data(), other.bytes_.size());
}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    wipe(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

PublicKey PrivateKey::public_key() const {
  secp256k1_pubkey pub;
  // Cannot fail: the key was checked when it was made.
  if (secp256k1_ec_pubkey_create(secp_context(), &pub, bytes_.data()) != 1) return PublicKey{};
  std::array<unsigned char, 65> full{};
  std::size_t len = full.size();
  secp256k1_ec_pubkey_serialize(secp_context(), full.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  PublicKey out{};
  // The first serialised byte is the format marker; the 64 bytes after it are X then Y.
  std::copy(full.begin() + 1, full.end(), out.begin());
  return out;
}

std::string PrivateKey::address() const {
  return eip55_address(public_key());
}

}  // namespace vey::vault
