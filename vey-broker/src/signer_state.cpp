/*
 * Keeps one local account, opened from a keystore path, behind a mutex shared by views, unlock and
 * lock, signing, and idle relocking. If an exception escapes `unlock` or `sign_local`, `usable_`
 * turns false, and from then on every call reports busy or an empty view; in this file only
 * `adopt` sets it back. Whether the keystore file exists is read from disk on each `view` and
 * `sign_local`, outside the lock. `touched_at` records the last use; `lock` and the idle relock
 * clear it.
 */
#include "vey/broker/signer_state.h"

#include "vey/vault/keystore.h"

namespace vey::broker {

SignerState::SignerState(std::filesystem::path keystore_path)
    : keystore_path_(std::move(keystore_path)), account_(vault::LocalAccount::open(keystore_path_)) {}

SignerView SignerState::view() const {
  // The file is looked at outside the lock: an account made by another process counts at once.
  const bool exists = vault::keystore_exists(keystore_path_);
  std::lock_guard lock(mutex_);
  // An unusable signer reports everything empty, whatever is on disk.
  if (!usable_)
    return SignerView{.usable = false, .keystore_exists = false, .address = std::nullopt, .unlocked = false};
  return SignerView{
      .usable = true, .keystore_exists = exists, .address = account_.address, .unlocked = account_.unlocked()};
}

Status SignerState::unlock(std::string_view passphrase) {
  std::lock_guard lock(mutex_);
  if (!usable_) return fail(std::string(kSignerBusy));
  try {
    return account_.unlock(passphrase);
  } catch (...) {
    usable_ = false;
    return fail(std::string(kSignerBusy));
  }
}

void SignerState::lock() {
  std::lock_guard lock(mutex_);
  if (!usable_) return;
  account_.lock();
  // Clearing `touched_at` means `relock_if_idle` has nothing left to act on.
  account_.touched_at.reset();
}

void SignerState::adopt(vault::LocalAccount account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
  // This is the only place here that re-enables a signer disabled by an exception.
  usable_ = true;
}

std::expected<vault::SignedMessage, LocalRefusal> SignerState::sign_local(std::string_view message) {
  const bool exists = vault::keystore_exists(keystore_path_);
  std::lock_guard lock(mutex_);
  if (!usable_) return std::unexpected(LocalRefusal{LocalRefusal::Why::busy, std::string(kSignerBusy)});
  if (!account_.unlocked()) {
    // Locked and missing are told apart by the file check made before taking the lock.
    return std::unexpected(LocalRefusal{exists ? LocalRefusal::Why::locked : LocalRefusal::Why::no_account, {}});
  }
  try {
    auto signed_message = account_.sign(message);
    // An error returned by `sign` leaves the signer usable; only an exception disables it.
    if (!signed_message) return std::unexpected(LocalRefusal{LocalRefusal::Why::failed, signed_message.error()});
    return std::move(*signed_message);
  } catch (...) {
    // A failure halfway through leaves nothing we can vouch for; every later use says so.
    usable_ = false;
    return std::unexpected(LocalRefusal{LocalRefusal::Why::busy, std::string(kSignerBusy)});
  }
}

bool SignerState::relock_if_idle(vault::LocalAccount::Clock::time_point now, std::uint64_t idle_minutes) {
  std::lock_guard lock(mutex_);
  if (!usable_ || !account_.unlocked() || !account_.touched_at) return false;
  // Compared in whole seconds, so no number of minutes can overflow the clock's ticks.
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - *account_.touched_at).count();
  // A negative idle time (the clock is earlier than the last use) never relocks. Minutes are
  // floored: with a limit of 5, 299 s gives 4 and the account stays unlocked, while 300 s gives 5
  // and it relocks.
  if (idle < 0 || static_cast<std::uint64_t>(idle) / 60 < idle_minutes) return false;
  account_.lock();
  account_.touched_at.reset();
  return true;
}

std::optional<vault::LocalAccount::Clock::time_point> SignerState::last_use() const {
  std::lock_guard lock(mutex_);
  return account_.touched_at;
}

}  // namespace vey::broker
