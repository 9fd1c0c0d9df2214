#pragma once
// The one signer state of the desktop client, shared by its windows and the door's connection
// threads: the keystore path, the account address it names, the unlocked key and its last use.
// One mutex guards all of it; a door thread holds it only while a local signature is made.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/local_account.h"
#include "vey/vault/signed_message.h"

namespace vey::broker {

// Said whenever the state was left unusable by a failure in the middle of an earlier operation.
inline constexpr std::string_view kSignerBusy = "the account is busy — try again";

struct SignerView {
  bool usable = true;
  bool keystore_exists = false;
  std::optional<std::string> address;  // EIP-55, from the keystore
  bool unlocked = false;
};

struct LocalRefusal {
  enum class Why { busy, no_account, locked, failed };
  Why why = Why::failed;
  std::string message;  // for busy and failed
};

class SignerState {
 public:
  // Opens the account at `keystore_path`, locked.
  explicit SignerState(std::filesystem::path keystore_path);
  SignerState(const SignerState&) = delete;
  SignerState& operator=(const SignerState&) = delete;

  const std::filesystem::path& keystore_path() const { return keystore_path_; }

  // A consistent look at the state. An unusable state reads as no account.
  SignerView view() const;

  // Decrypts the keystore with `passphrase` and keeps the key; sets the last use.
  Status unlock(std::string_view passphrase);
  // Forgets the key (its bytes are wiped) and the last use. Does nothing when unusable.
  void lock();
  // A new or imported account replaces the current one at once.
  void adopt(vault::LocalAccount account);

  // Signs `message` with the unlocked key as an EIP-191 personal message, under the lock, and
  // sets the last use. Without an unlocked key nothing is signed and the refusal says why.
  std::expected<vault::SignedMessage, LocalRefusal> sign_local(std::string_view message);

  // Forgets the key when it has gone unused for at least `idle_minutes` at `now`. True when it
  // did; false when unusable, locked, or never used.
  bool relock_if_idle(vault::LocalAccount::Clock::time_point now, std::uint64_t idle_minutes);

  // The last unlock or local signature; none while locked.
  std::optional<vault::LocalAccount::Clock::time_point> last_use() const;

 private:
  std::filesystem::path keystore_path_;
  mutable std::mutex mutex_;
  vault::LocalAccount account_;  // REQUIRES: mutex_
  bool usable_ = true;           // REQUIRES: mutex_
};

}  // namespace vey::broker
