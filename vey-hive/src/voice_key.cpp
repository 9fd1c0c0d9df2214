/*
 * VoiceKey holds a 32-byte secp256k1 secret, its x-only public key and the library's keypair
 * struct stored as raw bytes. from_secret derives the public key and keypair from the secret. The
 * encoders render the public or secret part as hex or bech32, and sign_digest makes a 64-byte
 * Schnorr signature. The destructor wipes the secret and keypair bytes.
 */
#include "vey/hive/voice_key.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <cstring>

#include "bech32.h"
#include "vey/core/text.h"
#include "vey/vault/secp_context.h"
#include "vey/vault/secret.h"

namespace vey::hive {

Result<VoiceKey> VoiceKey::from_secret(std::string_view secret32) {
  // Checked before the copy, so the copy always fits secret_. secp256k1_keypair_create then
  // rejects a secret of zero or one not below the curve order.
  if (secret32.size() != 32) return fail("not a valid secp256k1 secret key");
  VoiceKey key;
  std::copy(secret32.begin(), secret32.end(), key.secret_.begin());
  const secp256k1_context* ctx = vault::secp_context();
  secp256k1_keypair pair;
  if (secp256k1_keypair_create(ctx, &pair, key.secret_.data()) != 1) {
    return fail("not a valid secp256k1 secret key");
  }
  secp256k1_xonly_pubkey xonly;
  // The parity is discarded; only the 32-byte x-only key is kept.
  int parity = 0;
  if (secp256k1_keypair_xonly_pub(ctx, &xonly, &parity, &pair) != 1 ||
      secp256k1_xonly_pubkey_serialize(ctx, key.xonly_.data(), &xonly) != 1) {
    vault::wipe(&pair, sizeof pair);
    return fail("not a valid secp256k1 secret key");
  }
  // Guarantees that the library's opaque struct fits the byte array exactly, so the memcpy in
  // either direction neither overruns nor truncates.
  static_assert(sizeof pair == sizeof key.keypair_);
  std::memcpy(key.keypair_.data(), &pair, sizeof pair);
  vault::wipe(&pair, sizeof pair);
  return key;
}

VoiceKey::~VoiceKey() {
  vault::wipe(secret_.data(), secret_.size());
  vault::wipe(keypair_.data(), keypair_.size());
}

std::string VoiceKey::pubkey_hex() const {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(xonly_.data()), xonly_.size()));
}

std::string VoiceKey::npub() const {
  return bech32_encode("npub", std::string_view(reinterpret_cast<const char*>(xonly_.data()), xonly_.size()));
}

std::string VoiceKey::nsec() const {
  return bech32_encode("nsec", std::string_view(reinterpret_cast<const char*>(secret_.data()), secret_.size()));
}

Result<std::string> VoiceKey::sign_digest(std::string_view message32) const {
  if (message32.size() != 32) return fail("a message to sign is 32 bytes");
  const secp256k1_context* ctx = vault::secp_context();
  secp256k1_keypair pair;
  // The keypair is rebuilt in a local struct for each signature and wiped afterwards, so no copy
  // outlives the call.
  std::memcpy(&pair, keypair_.data(), sizeof pair);
  const std::array<unsigned char, 32> aux{};
  std::array<unsigned char, 64> sig{};
  const int ok = secp256k1_schnorrsig_sign32(ctx, sig.data(), reinterpret_cast<const unsigned char*>(message32.data()),
                                             &pair, aux.data());
  vault::wipe(&pair, sizeof pair);
  if (ok != 1) return fail("the signature computation failed");
  // Raw signature bytes, not hex; the caller encodes them.
  return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
}

}  // namespace vey::hive
