/*
 * Turns a handle and the register's who reply into one Identity: a name and how it was earned, a
 * face address, a vow count and whether anything is sworn at all. present and first_present pick
 * the first value that is non-blank after trimming, across the reply's overlapping sources.
 * merge_who_reply ranks those sources to choose the name, face and count. derived_identity builds
 * the same shape from the handle alone. name_kind_label and name_kind_json give the prose and JSON
 * forms of the name's kind.
 */
#include "vey/hive/identity.h"

#include <vector>

#include "vey/core/text.h"

namespace vey::hive {
namespace {

// The trimmed text when present and non-empty after trimming.
std::optional<std::string> present(const std::optional<std::string>& value) {
  // Text that is only whitespace counts as absent, and a kept value is returned trimmed.
  if (!value) return std::nullopt;
  std::string_view t = trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The comma fold calls present on each value from left to right until one yields text; later
// values are skipped. For example (nullopt, "  ", " a ") gives "a".
template <class... Ts>
std::optional<std::string> first_present(const Ts&... values) {
  std::optional<std::string> out;
  ((out ? void() : void(out = present(values))), ...);
  return out;
}

std::string mark_url(std::string_view origin, std::string_view handle) {
  return std::string(origin) + "/api/mark/" + std::string(handle) + ".svg";
}

// Byte offsets of the code points of `text` (lead bytes; continuation bytes are skipped).
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so only lead bytes and ASCII bytes
    // mark a start.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

}  // namespace

// Address, and any value outside the listed cases, falls through to the final return.
std::string_view name_kind_label(NameKind kind) {
  switch (kind) {
    case NameKind::Sworn:
      return "sworn on the register";
    case NameKind::Declared:
      return "self-declared — nobody checked it";
    case NameKind::Derived:
      return "from the vow";
    case NameKind::Address:
      break;
  }
  return "no name set; this is the address";
}

std::string_view name_kind_json(NameKind kind) {
  switch (kind) {
    case NameKind::Sworn:
      return "sworn";
    case NameKind::Declared:
      return "declared";
    case NameKind::Derived:
      return "derived";
    case NameKind::Address:
      break;
  }
  return "address";
}

// Counts code points, not bytes. Handles of up to 16 code points are kept whole. Longer ones keep
// the first 10 code points for an npub handle and 6 otherwise, then "…", then the last 4. A
// 42-character "0x…" wallet becomes 6 + "…" + 4 characters.
std::string short_name(std::string_view handle) {
  const auto starts = char_starts(handle);
  if (starts.size() <= 16) return std::string(handle);
  const std::size_t head = handle.starts_with("npub") ? 10 : 6;
  return std::string(handle.substr(0, starts[head])) + "…" + std::string(handle.substr(starts[starts.size() - 4]));
}

// Builds the identity from the handle alone: the name is the shortened address, the face is the
// mark, and there are no vows. wallet or npub is filled only when the handle carries that prefix.
Identity derived_identity(std::string_view origin, std::string_view handle) {
  Identity id;
  id.name = short_name(handle);
  id.name_kind = NameKind::Address;
  id.face = mark_url(origin, handle);
  if (handle.starts_with("0x")) id.wallet = std::string(handle);
  if (handle.starts_with("npub")) id.npub = std::string(handle);
  id.vows = 0;
  id.bare = true;
  return id;
}

Identity merge_who_reply(const WhoReply& reply, std::string_view origin, std::string_view handle) {
  const WhoIdentity empty;
  // found outranks identity. When neither is present, an empty WhoIdentity makes every field below
  // fall back to the top-level reply.
  const WhoIdentity& id = reply.found ? *reply.found : reply.identity ? *reply.identity : empty;
  const std::optional<std::string> no_value;
  const auto& subject_wallet = reply.subject ? reply.subject->wallet : no_value;

  Identity out;
  // The subject's wallet outranks the identity's wallet, which outranks the reply's own.
  out.wallet = first_present(subject_wallet, id.wallet, reply.wallet);
  out.npub = first_present(id.npub, reply.npub);
  out.nip05 = first_present(id.nip05, reply.nip05);
  out.vow_id = first_present(id.vow_id, reply.vow_id);
  const auto agent = first_present(id.agent, reply.agent);
  const auto avatar = first_present(id.avatar, reply.avatar);
  // The face is taken whole from one source, so its display_name and picture are never mixed
  // across sources.
  const std::optional<Face>& face = id.face ? id.face : reply.face;
  const auto display_name = face ? present(face->display_name) : std::nullopt;
  const auto picture = face ? present(face->picture) : std::nullopt;

  std::string sworn;
  // The sworn name is the part of nip05 before '@'. Text with no '@' is used whole, and "@host"
  // gives an empty part, so it does not count as sworn.
  if (out.nip05) sworn = out.nip05->substr(0, out.nip05->find('@'));
  if (!sworn.empty()) {
    out.name = sworn;
    out.name_kind = NameKind::Sworn;
  } else if (display_name) {
    out.name = *display_name;
    out.name_kind = NameKind::Declared;
  } else if (agent) {
    out.name = *agent;
    out.name_kind = NameKind::Derived;
  } else {
    out.name = short_name(handle);
    out.name_kind = NameKind::Address;
  }

  if (picture) {
    out.face = *picture;
  } else if (avatar) {
    // The avatar is appended to the origin as it stands, so it is expected to be a path.
    out.face = std::string(origin) + *avatar;
  } else {
    out.face = mark_url(origin, handle);
  }

  // The vow count comes from matches, then from the subject's identity count, else it is 1 when a
  // vow id is known and 0 otherwise.
  if (reply.matches) {
    out.vows = *reply.matches;
  } else if (reply.subject && reply.subject->identities) {
    out.vows = *reply.subject->identities;
  } else {
    out.vows = id.vow_id ? 1 : 0;
  }
  // The identity is bare when it has no wallet, npub or vow id.
  out.bare = !out.wallet && !out.npub && !out.vow_id;
  return out;
}

}  // namespace vey::hive
