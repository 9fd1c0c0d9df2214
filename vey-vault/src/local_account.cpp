/*
 * Holds one keystore file's path, the address it claims, and, once unlocked, the decrypted private
 * key. open reads only the file's address field, so status can be shown without a passphrase;
 * unlock decrypts the file and keeps the key in memory until lock. sign works only between unlock
 * and lock, and both successful unlocks and signs update touched_at.
 */
#include "vey/vault/local_account.h"

#include "hex_field.h"
#include "keystore_json.h"
#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/vault/keystore.h"
#include "vey/vault/personal_sign.h"

namespace vey::vault {
namespace {

// A keystore is a few hundred bytes; anything past this is not one.
constexpr std::size_t kKeystoreCap = 1 << 20;

// Any failure (unreadable, not JSON, no string address, not 20 bytes of hex) gives nullopt rather
// than an error.
std::optional<std::string> address_from_file(const std::filesystem::path& path) {
  auto text = read_file(path, kKeystoreCap);
  if (!text) return std::nullopt;
  auto document = parse_json(*text);
  if (!document) return std::nullopt;
  const Json* field = keystore_member(*document, "address");
  if (field == nullptr || !field->is_string()) return std::nullopt;
  auto bytes = decode_hex_field(field->get<std::string>());
  if (!bytes || bytes->size() != 20) return std::nullopt;
  AddressBytes address{};
  std::copy(bytes->begin(), bytes->end(), address.begin());
  // The stored hex is re-rendered with the EIP-55 checksum, whatever case the file used.
  return eip55_address(address);
}

}  // namespace

// Never fails: a missing or unreadable file leaves address empty, which status_line reports.
LocalAccount LocalAccount::open(const std::filesystem::path& path) {
  LocalAccount account;
  account.path = path;
  account.address = address_from_file(path);
  return account;
}

void LocalAccount::lock() {
  // Dropping the key is all locking does; path and address stay.
  key.reset();
}

std::string LocalAccount::status_line() const {
  // Checked in order, so a missing file is reported even if a key is still held from an earlier
  // unlock.
  if (!keystore_exists(path)) return "no account on this machine — make one in Account";
  if (!address) return "a keystore is there but names no address";
  if (key) return *address + " · unlocked for this session";
  return *address + " · locked — a passphrase unlocks it";
}

Status LocalAccount::unlock(std::string_view passphrase) {
  auto text = read_file(path, kKeystoreCap);
  if (!text) return fail("cannot read " + path_error(path, text.error()));
  auto document = parse_json(*text);
  if (!document) return fail(path.string() + " is not JSON: " + document.error());
  auto decrypted = decrypt_keystore(*document, passphrase);
  if (!decrypted) return fail(decrypted.error());
  // The address is replaced by the one derived from the decrypted key, overriding whatever the
  // file's address field said.
  address = decrypted->address();
  key = std::move(*decrypted);
  touched_at = Clock::now();
  return {};
}

Result<SignedMessage> LocalAccount::sign(std::string_view message) {
  if (!key) {
    return fail("the local account is locked — unlock it in Signing before a game asks for a signature");
  }
  auto signature = personal_sign(*key, message);
  if (!signature) return fail(signature.error());
  touched_at = Clock::now();
  // The address comes from the key itself, not from the stored address.
  return SignedMessage{key->address(), kBackendLocal, std::move(*signature)};
}

}  // namespace vey::vault
