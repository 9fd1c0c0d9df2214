#pragma once
// The keystore file: one secp256k1 key in the Web3 Secret Storage v3 layout (scrypt, AES-128-CTR,
// Keccak-256 MAC). Written once, never replaced.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/vault/local_account.h"
#include "vey/vault/private_key.h"

namespace vey::vault {

// VEY_KEYSTORE as given; else {XDG_CONFIG_HOME (even empty) | $HOME/.config | .}/vey/keystore.json.
// Decided afresh on every call.
std::filesystem::path keystore_path(const Environment& env);

// Whether anything at all is at `path` (a dangling link counts). A path that cannot be
// examined counts as absent.
bool keystore_exists(const std::filesystem::path& path);

// The cost written into new files. Tests pass a small one; everything else uses the default.
struct ScryptCost {
  std::uint64_t n = 262144;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
};

// Random draws that go into a file; made before anything touches the disk.
struct KeystoreNonces {
  std::string salt;  // 32 bytes
  std::string iv;    // 16 bytes
  std::string uuid;  // 16 bytes, shaped into a version-4 UUID
};

// The keystore document for `key` under `passphrase`, from fixed nonces.
Result<Json> encrypt_keystore(std::string_view passphrase, const PrivateKey& key, const KeystoreNonces& nonces,
                              const ScryptCost& cost = {});

// The key a keystore document holds, or the first reading error.
Result<PrivateKey> decrypt_keystore(const Json& document, std::string_view passphrase);

// The file's bytes: members sorted, two-space indent, no trailing newline.
std::string keystore_text(const Json& document);

// "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx" from 16 bytes.
std::string uuid_v4_text(std::string_view bytes16);

// Refuses an existing path and an empty passphrase, draws salt, iv and UUID, encrypts, then
// creates the parent directories and the file with O_CREAT|O_EXCL and mode 0600.
Result<LocalAccount> create_keystore(const std::filesystem::path& path, std::string_view passphrase,
                                     const PrivateKey& key, const ScryptCost& cost = {});

}  // namespace vey::vault
