/*
 * Derives the keystore's 32-byte key with OpenSSL scrypt, runs AES-128-CTR over the secret with
 * that key's first half, and computes the Keccak-256 MAC over its second half plus the ciphertext.
 * derive_key checks the scrypt limits itself before calling OpenSSL, using scrypt_memory to size
 * the memory cap it passes. DerivedKey is the one buffer these share, filled by derive_key and
 * only read by the cipher and the MAC, and it is wiped when it is destroyed.
 */
#include "keystore_crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <bit>
#include <limits>
#include <memory>

#include "keccak.h"
#include "vey/vault/secret.h"

namespace vey::vault {
namespace {

// Returns the oldest queued OpenSSL error and drops the rest of the queue, so a later call does
// not report a stale one.
std::string openssl_error() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  // A zero code means OpenSSL failed without queuing a reason.
  if (code == 0) return "the scrypt implementation refused them";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

DerivedKey::~DerivedKey() {
  wipe(bytes.data(), bytes.size());
}

// Each guard returns 0 before a product or sum could wrap, so a non-zero result is the exact byte
// count.
std::uint64_t scrypt_memory(std::uint64_t n, std::uint64_t r, std::uint64_t p) {
  // What OpenSSL allocates: B = 128·r·p bytes and V = 128·r·(n + 2) bytes.
  constexpr std::uint64_t max = std::numeric_limits<std::size_t>::max();
  if (r == 0 || p == 0 || r > max / 128) return 0;
  std::uint64_t block = 128 * r;
  // The second test keeps n + 2 blocks within range; for r = 8 a block is 1024 bytes and V for n =
  // 2^18 is 1024·(2^18 + 2) bytes.
  if (p > max / block || n > max / block - 2) return 0;
  std::uint64_t b = block * p;
  std::uint64_t v = block * (n + 2);
  if (b > max - v) return 0;
  return b + v;
}

Status derive_key(std::string_view passphrase, std::string_view salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
                  DerivedKey& out) {
  const auto bad = [](std::string why) { return fail("bad scrypt parameters: " + why); };
  // Equals log2(n) only because n is required to be a power of two.
  int log2n = std::countr_zero(n);
  if (r == 0 || p == 0) return bad("r and p must both be at least 1");
  // scrypt needs n < 2^(16·r) and r·p < 2^30.
  if (r < 4 && static_cast<std::uint64_t>(log2n) >= 16 * r) {
    return bad("n = 2^" + std::to_string(log2n) + " is not below 2^(16·r) = 2^" + std::to_string(16 * r));
  }
  // Each factor is bounded first so the product r·p cannot wrap before it is compared.
  if (r >= (1ULL << 30) || p >= (1ULL << 30) || r * p >= (1ULL << 30)) {
    return bad("r·p is not below 2^30");
  }
  std::uint64_t memory = scrypt_memory(n, r, p);
  // A margin over the exact need, so the limit never refuses what the parameters require.
  if (memory == 0 || memory > std::numeric_limits<std::uint64_t>::max() - (1U << 20)) {
    return bad("the memory they need does not fit in this machine's address space");
  }
  // Cleared first so openssl_error reports this call's failure and not an older one.
  ERR_clear_error();
  int ok = EVP_PBE_scrypt(passphrase.data(), passphrase.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), n, r, p, memory + (1U << 20), out.bytes.data(), out.bytes.size());
  if (ok != 1) return bad(openssl_error());
  return {};
}

// Null context or any failing step gives the same error. CTR is a stream mode, so Final adds no
// bytes and tail stays 0.
Result<std::string> aes128_ctr(const DerivedKey& key, std::string_view iv, std::string_view data) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(data.size(), '\0');
  int len = 0;
  int tail = 0;
  // OpenSSL's CTR mode counts the whole 16-byte block as one big-endian number.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, key.bytes.data(),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1) {
    return fail("the AES-128-CTR cipher could not run");
  }
  return out;
}

Digest32 keystore_mac(const DerivedKey& key, std::string_view ciphertext) {
  // Bytes 16 to 31 of the derived key; the first 16 are the AES key.
  std::string input(reinterpret_cast<const char*>(key.bytes.data()) + 16, 16);
  input.append(ciphertext);
  Digest32 mac = keccak256(input);
  // The buffer holds half the derived key, so it is wiped before it goes out of scope.
  wipe(input);
  return mac;
}

}  // namespace vey::vault
