#pragma once
// One identity behind a handle (a wallet, an npub, a NIP-05 name, a vow id or an agent name): the
// register's answer merged into a name, a face and the keys behind it, and above all who checked
// the name. A handle the register does not know still gets a derived name and face.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/hive_document.h"
#include "vey/hive/who_reply.h"

namespace vey::net {
class OriginClient;
}

namespace vey::hive {

// By decreasing trust.
enum class NameKind { Sworn, Declared, Derived, Address };

std::string_view name_kind_label(NameKind kind);  // "sworn on the register", …
std::string_view name_kind_json(NameKind kind);   // "sworn", "declared", "derived", "address"

struct Identity {
  std::string name;
  NameKind name_kind = NameKind::Address;
  std::string face;  // an image URL
  std::optional<std::string> wallet;
  std::optional<std::string> npub;
  std::optional<std::string> vow_id;
  std::optional<std::string> nip05;
  std::uint32_t vows = 0;
  bool bare = true;  // no wallet, no npub and no vow id
};

// Whole when at most 16 characters; otherwise the first 10 characters ("npub…" handles) or 6,
// "…", and the last 4. Characters, not bytes.
std::string short_name(std::string_view handle);

// The identity a handle has when the register knows nothing about it. Never fails.
Identity derived_identity(std::string_view origin, std::string_view handle);

// Merges a register answer for `handle` (already trimmed). `origin` has no trailing "/".
Identity merge_who_reply(const WhoReply& reply, std::string_view origin, std::string_view handle);

// Asks {origin}/api/who for the handle, falling back to the directory on a 404 and to the derived
// identity when the register has no answer for it. A failure says whether the origin answered;
// callers word an unanswered one themselves.
HiveResult<Identity> lookup_identity(net::OriginClient& client, std::string_view origin, std::string_view handle);

// Prefix of a register answer of the wrong shape; the reader's words follow.
inline constexpr std::string_view kUnknownRegisterShape = "the register answered in a shape we do not know: ";

// The handle `vey who` looks up: the word, else --wallet, else VEY_WALLET; trimmed, non-empty, at
// most 200 bytes.
inline constexpr std::size_t kMaxHandleBytes = 200;
Result<std::string> choose_handle(const std::optional<std::string>& word, const std::optional<std::string>& wallet_flag,
                                  const Environment& env);

// The text `vey who` prints. Every value the register gave is cleaned for the terminal.
std::string identity_text(const Identity& identity);
// The --json object: ambiguous, bare, face, name, name_kind, nip05, npub, sworn, vow_id, vows, wallet.
Json identity_json(const Identity& identity);

}  // namespace vey::hive
