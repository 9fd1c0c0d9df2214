#pragma once
// The local account handle: where its keystore is, the address it names, and — once unlocked —
// the key itself, in memory only.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/private_key.h"
#include "vey/vault/signed_message.h"

namespace vey::vault {

class LocalAccount {
 public:
  using Clock = std::chrono::steady_clock;

  // Never fails: an unreadable or odd file simply leaves `address` empty. Locked.
  static LocalAccount open(const std::filesystem::path& path);

  std::filesystem::path path;
  std::optional<std::string> address;           // EIP-55 with "0x"
  std::optional<PrivateKey> key;                // present means unlocked
  std::optional<Clock::time_point> touched_at;  // last decryption, creation or signature

  bool unlocked() const { return key.has_value(); }
  // Drops the key (its bytes are wiped); `address` stays.
  void lock();

  // One line for status displays.
  std::string status_line() const;

  // Decrypts the keystore with `passphrase`; on success sets key, address and touched_at.
  Status unlock(std::string_view passphrase);

  // Signs `message` as an EIP-191 personal message; refreshes touched_at.
  Result<SignedMessage> sign(std::string_view message);
};

}  // namespace vey::vault
