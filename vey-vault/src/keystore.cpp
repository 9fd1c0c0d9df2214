/*
 * Writes and reads one-key Web3 Secret Storage v3 keystores. Creation checks the path and
 * passphrase and draws salt and iv. It builds the crypto section: a scrypt-derived key,
 * AES-128-CTR over the 32 key bytes, and a MAC over the ciphertext. It then draws the UUID, wraps
 * everything in the outer document, and creates the file exclusively. Reading runs the other way.
 * read_fields validates and decodes every member before any derivation; decrypt_keystore tests the
 * passphrase through the MAC and only then decrypts. Every member lookup goes through
 * keystore_member, so its case-insensitive matching applies throughout.
 */
#include "vey/vault/keystore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/crypto.h>

#include <bit>
#include <cmath>

#include "hex_field.h"
#include "keystore_crypto.h"
#include "keystore_json.h"
#include "vey/core/files.h"
#include "vey/core/random.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/vault/secret.h"

namespace fs = std::filesystem;

namespace vey::vault {
namespace {

std::string_view bytes_of(const std::array<unsigned char, 32>& a) {
  return {reinterpret_cast<const char*>(a.data()), a.size()};
}

// Every field a reader needs before the passphrase is tried, decoded.
struct Fields {
  std::string salt;
  std::uint64_t n = 0;
  std::uint64_t r = 0;
  std::uint64_t p = 0;
  std::string iv;
  std::string ciphertext;
  std::string mac;
};

// Gives the refused value as JSON text for an error message. A missing or non-string member is
// shown as the text of an empty string.
std::string quoted(const Json* value) {
  return compact_json(value != nullptr && value->is_string() ? value->get<std::string>() : std::string());
}

// A member of another type is as good as missing: both fail with `missing`.
Result<std::string> hex_member(const Json& object, std::string_view name, std::string_view missing) {
  // When strict_string yields no usable text, the error is the caller's `missing` words. Otherwise
  // the text is hex-decoded, with one leading "0x" allowed.
  auto text = strict_string(keystore_member(object, name));
  if (!text || !*text) return fail(std::string(missing));
  return decode_hex_field(**text);
}

Result<std::uint64_t> unsigned_member(const Json& object, std::string_view name, std::string_view missing) {
  // Same rule for integers: anything strict_uint64 does not yield reads as missing.
  auto n = strict_uint64(keystore_member(object, name));
  if (!n || !*n) return fail(std::string(missing));
  return **n;
}

Result<Fields> read_fields(const Json& document) {
  // A document that is not an object is reported as having no version at all.
  if (!document.is_object()) {
    return fail("this reads Web3 Secret Storage v3; the file says version \"(absent)\"");
  }
  const Json* version = keystore_member(document, "version");
  // Integer 3 passes, and so does a float equal to 3.0. The quiet comparisons let a NaN fail
  // instead of raising. A string "3" fails and is echoed in the error.
  bool is_three =
      version != nullptr && ((version->is_number_integer() && version->get<std::int64_t>() == 3) ||
                             (version->is_number_float() && std::isgreaterequal(version->get<double>(), 3.0) &&
                              std::islessequal(version->get<double>(), 3.0)));
  if (!is_three) {
    return fail("this reads Web3 Secret Storage v3; the file says version " +
                (version == nullptr ? std::string("\"(absent)\"") : compact_json(*version)));
  }
  const Json* crypto = keystore_member(document, "crypto");
  if (crypto == nullptr || !crypto->is_object()) return fail("no `crypto` section");

  const Json* cipher = keystore_member(*crypto, "cipher");
  // The cipher and kdf must be exactly these lower-case strings, but their member names may differ
  // in case.
  if (cipher == nullptr || !cipher->is_string() || *cipher != "aes-128-ctr") {
    return fail("unsupported cipher " + quoted(cipher) + " — this reads aes-128-ctr");
  }
  const Json* kdf = keystore_member(*crypto, "kdf");
  if (kdf == nullptr || !kdf->is_string() || *kdf != "scrypt") {
    return fail("unsupported kdf " + quoted(kdf) +
                " — this reads scrypt. A pbkdf2 keystore opens in geth, which can rewrite it.");
  }
  const Json* params = keystore_member(*crypto, "kdfparams");
  if (params == nullptr || !params->is_object()) return fail("no kdfparams");

  Fields f;
  auto salt = hex_member(*params, "salt", "no salt");
  if (!salt) return fail(salt.error());
  f.salt = std::move(*salt);
  auto n = unsigned_member(*params, "n", "no n");
  if (!n) return fail(n.error());
  // For example, 262144 (2^18) passes; 0 and 1 fail the lower bound, and 3 or 1000 fail
  // has_single_bit.
  if (*n < 2 || !std::has_single_bit(*n)) {
    return fail("scrypt n must be a power of two, got " + std::to_string(*n));
  }
  f.n = *n;
  auto r = unsigned_member(*params, "r", "no r");
  if (!r) return fail(r.error());
  f.r = *r;
  auto p = unsigned_member(*params, "p", "no p");
  if (!p) return fail(p.error());
  f.p = *p;

  const Json* cipherparams = keystore_member(*crypto, "cipherparams");
  const Json empty = Json::object();
  // An absent or non-object cipherparams is searched as an empty object, so that case also fails
  // with "no iv".
  auto iv = hex_member(cipherparams != nullptr && cipherparams->is_object() ? *cipherparams : empty, "iv", "no iv");
  if (!iv) return fail(iv.error());
  f.iv = std::move(*iv);
  auto ciphertext = hex_member(*crypto, "ciphertext", "no ciphertext");
  if (!ciphertext) return fail(ciphertext.error());
  f.ciphertext = std::move(*ciphertext);
  auto mac = hex_member(*crypto, "mac", "no mac");
  if (!mac) return fail(mac.error());
  f.mac = std::move(*mac);
  return f;
}

Result<Json> crypto_section(std::string_view passphrase, const PrivateKey& key, std::string_view salt,
                            std::string_view iv, const ScryptCost& cost) {
  // One derived key both encrypts the key bytes and feeds the MAC over the ciphertext, so the MAC
  // can later test the passphrase.
  DerivedKey dk;
  if (auto d = derive_key(passphrase, salt, cost.n, cost.r, cost.p, dk); !d) return fail(d.error());
  auto ciphertext = aes128_ctr(dk, iv, bytes_of(key.bytes()));
  if (!ciphertext) return fail(ciphertext.error());
  Digest32 mac = keystore_mac(dk, *ciphertext);
  // The member names are listed in sorted order; read_fields never reads dklen back.
  return Json{
      {"cipher", "aes-128-ctr"},
      {"cipherparams", {{"iv", hex_encode(iv)}}},
      {"ciphertext", hex_encode(*ciphertext)},
      {"kdf", "scrypt"},
      {"kdfparams", {{"dklen", 32}, {"n", cost.n}, {"p", cost.p}, {"r", cost.r}, {"salt", hex_encode(salt)}}},
      {"mac", hex_encode(bytes_of(mac))},
  };
}

Json keystore_document(Json crypto, const PrivateKey& key, std::string_view uuid_bytes) {
  // key.address() is EIP-55 text with "0x". The file stores the 40 digits in lower case, without
  // the prefix.
  std::string address = to_lower_ascii(key.address().substr(2));
  return Json{{"address", address}, {"crypto", std::move(crypto)}, {"id", uuid_v4_text(uuid_bytes)}, {"version", 3}};
}

Result<std::string> entropy(std::size_t n) {
  auto bytes = random_bytes(n);
  // The failure is prefixed so the caller can tell that entropy, and not encryption, failed.
  if (!bytes) return fail("no OS entropy: " + bytes.error());
  return bytes;
}

}  // namespace

const Json* keystore_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  // An exact name match wins. Otherwise the first member whose name matches ignoring case is
  // returned, in the object's iteration order. A non-object yields null.
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equals_ignoring_case(it.key(), name)) return &it.value();
  }
  return nullptr;
}

fs::path keystore_path(const Environment& env) {
  // VEY_KEYSTORE is used only when it is non-empty and decodes as UTF-8; otherwise the fallbacks
  // below apply. An XDG_CONFIG_HOME that is set but empty gives the relative path
  // vey/keystore.json.
  if (auto explicit_path = env.get_non_empty("VEY_KEYSTORE"); explicit_path && decode_utf8(*explicit_path)) {
    return fs::path(*explicit_path);
  }
  fs::path base;
  if (auto xdg = env.get("XDG_CONFIG_HOME")) {
    base = *xdg;
  } else if (auto home = env.get_non_empty("HOME")) {
    base = fs::path(*home) / ".config";
  } else {
    base = ".";
  }
  return base / "vey" / "keystore.json";
}

bool keystore_exists(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as present, and creation refuses
  // that path.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string uuid_v4_text(std::string_view bytes16) {
  // Input shorter than 16 bytes is padded with zero bytes; longer input is cut at 16.
  std::string b(bytes16.substr(0, 16));
  b.resize(16, '\0');
  // Byte 6 keeps its low nibble under version 4, so 0xAB becomes 0x4B. Byte 8 keeps its low six
  // bits under the variant bits 10, so 0xFF becomes 0xBF.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string hex = hex_encode(b);
  // The 32 hex digits are split into groups of 8-4-4-4-12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

std::string keystore_text(const Json& document) {
  return pretty_json(document);
}

Result<Json> encrypt_keystore(std::string_view passphrase, const PrivateKey& key, const KeystoreNonces& nonces,
                              const ScryptCost& cost) {
  auto crypto = crypto_section(passphrase, key, nonces.salt, nonces.iv, cost);
  if (!crypto) return fail(crypto.error());
  return keystore_document(std::move(*crypto), key, nonces.uuid);
}

Result<PrivateKey> decrypt_keystore(const Json& document, std::string_view passphrase) {
  auto fields = read_fields(document);
  if (!fields) return fail(fields.error());
  DerivedKey dk;
  // The scrypt cost comes from the file itself, so a large n makes this step slow before the
  // passphrase is known to be right.
  if (auto d = derive_key(passphrase, fields->salt, fields->n, fields->r, fields->p, dk); !d) {
    return fail(d.error());
  }
  // The MAC is the only test of the passphrase; compare in constant time.
  Digest32 mac = keystore_mac(dk, fields->ciphertext);
  // The size test comes first so that CRYPTO_memcmp only compares equal-length buffers. As a
  // result, a wrong passphrase is reported before any length problem in the ciphertext or iv.
  if (fields->mac.size() != mac.size() || CRYPTO_memcmp(mac.data(), fields->mac.data(), mac.size()) != 0) {
    return fail("wrong passphrase (the file's MAC does not match)");
  }
  if (fields->ciphertext.size() != 32) {
    return fail("the ciphertext is " + std::to_string(fields->ciphertext.size()) + " bytes; a secp256k1 key is 32");
  }
  if (fields->iv.size() != 16) {
    return fail("the iv is " + std::to_string(fields->iv.size()) + " bytes; aes-128-ctr wants 16");
  }
  // In CTR mode, decryption is the same keystream operation that encrypted the key.
  auto plain = aes128_ctr(dk, fields->iv, fields->ciphertext);
  if (!plain) return fail(plain.error());
  auto key = PrivateKey::from_bytes(*plain);
  // The decrypted bytes are wiped whether or not they form a valid key.
  wipe(*plain);
  if (!key) return fail("not a secp256k1 key: " + key.error());
  return key;
}

Result<LocalAccount> create_keystore(const fs::path& path, std::string_view passphrase, const PrivateKey& key,
                                     const ScryptCost& cost) {
  // Every check, draw and derivation happens before the disk is touched.
  if (keystore_exists(path)) {
    return fail(path.string() +
                " already exists — refusing to overwrite a keystore, which may be the only copy "
                "of a key");
  }
  if (passphrase.empty()) return fail("a keystore needs a passphrase — an empty one encrypts nothing");
  // Salt and iv are drawn before encrypting and the UUID afterwards. Any entropy failure returns
  // before a directory or file exists.
  auto salt = entropy(32);
  if (!salt) return fail(salt.error());
  auto iv = entropy(16);
  if (!iv) return fail(iv.error());
  auto crypto = crypto_section(passphrase, key, *salt, *iv, cost);
  if (!crypto) return fail(crypto.error());
  auto uuid = entropy(16);
  if (!uuid) return fail(uuid.error());
  std::string text = keystore_text(keystore_document(std::move(*crypto), key, *uuid));

  // make_dirs creates any missing parents. A bare file name has no parent path and skips this
  // step.
  if (path.has_parent_path()) {
    if (auto made = make_dirs(path.parent_path()); !made) return fail(made.error());
  }
  // O_EXCL with mode 0600: never readable by others, and a racing second creation fails
  // instead of replacing the first key.
  if (auto written = create_file_exclusive(path, text, 0600); !written) {
    return fail("cannot write " + path_error(path, written.error()));
  }
  // Created 0600 already; a mode that cannot be confirmed is a failure, and the new file goes
  // rather than stay with permissions nobody checked.
  if (::chmod(path.c_str(), 0600) != 0) {
    // errno is saved before unlink, which may overwrite it.
    const int error = errno;
    ::unlink(path.c_str());
    return fail("cannot set mode 0600 on " + path.string() + ": " + errno_text(error));
  }

  // The returned account is already unlocked: it holds a copy of the key, and touched_at marks the
  // creation.
  LocalAccount account;
  account.path = path;
  account.key = key;
  account.address = key.address();
  account.touched_at = LocalAccount::Clock::now();
  return account;
}

}  // namespace vey::vault
