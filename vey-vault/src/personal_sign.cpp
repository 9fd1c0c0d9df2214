#include "vey/vault/personal_sign.h"

#include <secp256k1_recovery.h>

#include <array>
#include <string>

#include "hex_field.h"
#include "keccak.h"
#include "vey/core/text.h"
#include "vey/vault/address.h"
#include "vey/vault/secp_context.h"

namespace vey::vault {

Digest32 personal_digest(std::string_view message) {
  std::string bytes = "\x19";
  bytes += "Ethereum Signed Message:\n";
  bytes += std::to_string(message.size());
  bytes += message;
  return keccak256(bytes);
}

Result<std::string> personal_sign(const PrivateKey& key, std::string_view message) {
  Digest32 digest = personal_digest(message);
  secp256k1_ecdsa_recoverable_signature sig;
  // A null nonce function is libsecp256k1's RFC 6979 with HMAC-SHA256; no extra data means no
  // added randomness, so the same key and message always sign alike. Its signatures are low-s,
  // and the recovery id it reports already matches the normalised s.
  if (secp256k1_ecdsa_sign_recoverable(secp_context(), &sig, digest.data(), key.bytes().data(), nullptr, nullptr) !=
      1) {
    return fail("signing failed: the signature library refused the key or the digest");
  }
  std::array<unsigned char, 65> out{};
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(secp_context(), out.data(), &recid, &sig);
  out[64] = static_cast<unsigned char>(27 + recid);
  return "0x" + hex_encode({reinterpret_cast<const char*>(out.data()), out.size()});
}

Result<std::string> recover_signer(std::string_view message, std::string_view signature) {
  std::string_view text = trim(signature);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.size() != 130) {
    return fail("a signature is 65 bytes (130 hex characters); that was " + std::to_string(text.size()));
  }
  auto bytes = decode_hex_pairs(text);
  if (!bytes) return fail(bytes.error());
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes->data());

  unsigned v = raw[64];
  int recid = 0;
  if (v == 0 || v == 1) {
    recid = static_cast<int>(v);
  } else if (v == 27 || v == 28) {
    recid = static_cast<int>(v - 27);
  } else {
    return fail("unexpected recovery byte " + std::to_string(v) + " — expected 27/28, or 0/1");
  }

  const secp256k1_context* ctx = secp_context();
  // A valid private key and a valid r or s are the same set: non-zero and below the order.
  if (secp256k1_ec_seckey_verify(ctx, raw) != 1) {
    return fail("bad signature: r is zero or not below the group order");
  }
  if (secp256k1_ec_seckey_verify(ctx, raw + 32) != 1) {
    return fail("bad signature: s is zero or not below the group order");
  }
  secp256k1_ecdsa_recoverable_signature sig;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, raw, recid) != 1) {
    return fail("bad signature: r and s do not parse");
  }
  Digest32 digest = personal_digest(message);
  secp256k1_pubkey pub;
  if (secp256k1_ecdsa_recover(ctx, &pub, &sig, digest.data()) != 1) {
    return fail("no key recovers from that signature: r is not the x coordinate of a curve point");
  }
  std::array<unsigned char, 65> full{};
  std::size_t len = full.size();
  secp256k1_ec_pubkey_serialize(ctx, full.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  PublicKey key{};
  std::copy(full.begin() + 1, full.end(), key.begin());
  return eip55_address(key);
}

}  // namespace vey::vault
