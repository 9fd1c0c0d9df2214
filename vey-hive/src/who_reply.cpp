/*
 * Reads a register reply from JSON into a WhoReply, where every member is optional and a null
 * member counts as absent, but a present member of the wrong type fails the whole read. Small
 * readers for strings, 32-bit counts and the face object fill optional slots and return a Status.
 * The `where` argument carries a dotted path prefix, so errors name the exact member, such as
 * "found.face.picture is not a string". read_who_reply reads the nested identities, the subject,
 * matches and error, then the fields shared with an identity, and stops at the first failure.
 */
#include "vey/hive/who_reply.h"

#include <limits>

namespace vey::hive {
namespace {

// Each reader leaves `out` alone for an absent or null member.
Status read_text(const Json& object, const std::string& where, std::string_view name, std::optional<std::string>& out) {
  auto text = strict_string_member(object, name, NullMember::absent);
  // The outer result fails only on a wrong type; the inner optional is empty for an absent or null
  // member, so only a present string reaches `out`.
  if (!text) return fail(where + std::string(name) + " is not a string");
  if (*text) out = std::move(**text);
  return {};
}

Status read_u32(const Json& object, const std::string& where, std::string_view name,
                std::optional<std::uint32_t>& out) {
  auto n = strict_uint64_member(object, name, NullMember::absent);
  // Reading as 64-bit first lets a value over the 32-bit range fail with the same message as a
  // negative or fractional one; 4294967296 fails here, and 4294967295 passes.
  if (!n || (*n && **n > std::numeric_limits<std::uint32_t>::max())) {
    return fail(where + std::string(name) + " is not an unsigned 32-bit integer");
  }
  if (*n) out = static_cast<std::uint32_t>(**n);
  return {};
}

Status read_face(const Json& object, const std::string& where, std::optional<Face>& out) {
  const Json* m = member(object, "face");
  if (m == nullptr || m->is_null()) return {};
  // Builds the path "found.face" for nested errors, so the readers below can add ".picture" to it.
  const std::string here = where + "face";
  if (!m->is_object()) return fail(here + " is not an object");
  Face face;
  if (auto s = read_text(*m, here + ".", "display_name", face.display_name); !s) return s;
  if (auto s = read_text(*m, here + ".", "picture", face.picture); !s) return s;
  // `out` is set only after both fields have read, so a failure leaves the caller's face empty.
  out = std::move(face);
  return {};
}

// The six strings an identity and a reply share, then the face.
template <class T>
Status read_common(const Json& object, const std::string& where, T& out) {
  // Pointers into `out` let one loop fill each slot; the array order decides which bad member is
  // reported when several are wrong.
  const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
      {"agent", &out.agent}, {"wallet", &out.wallet}, {"npub", &out.npub},
      {"nip05", &out.nip05}, {"vow_id", &out.vow_id}, {"avatar", &out.avatar}};
  for (const auto& [name, slot] : texts) {
    if (auto s = read_text(object, where, name, *slot); !s) return s;
  }
  return read_face(object, where, out.face);
}

Status read_identity(const Json& object, std::string_view name, std::optional<WhoIdentity>& out) {
  const Json* m = member(object, name);
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_object()) return fail(std::string(name) + " is not an object");
  WhoIdentity id;
  // The prefix "found." or "identity." is what makes nested errors read as dotted paths.
  if (auto s = read_common(*m, std::string(name) + ".", id); !s) return s;
  out = std::move(id);
  return {};
}

Status read_subject(const Json& object, std::optional<Subject>& out) {
  const Json* m = member(object, "subject");
  if (m == nullptr || m->is_null()) return {};
  if (!m->is_object()) return fail("subject is not an object");
  Subject subject;
  if (auto s = read_text(*m, "subject.", "kind", subject.kind); !s) return s;
  if (auto s = read_text(*m, "subject.", "wallet", subject.wallet); !s) return s;
  if (auto s = read_u32(*m, "subject.", "identities", subject.identities); !s) return s;
  out = std::move(subject);
  return {};
}

}  // namespace

Result<WhoReply> read_who_reply(const Json& document) {
  if (!document.is_object()) return fail("the reply is not an object");
  WhoReply reply;
  // Each Status is turned into a failed Result carrying the same message; the order found,
  // identity, subject, matches, error, shared fields decides which fault is reported first.
  if (auto s = read_identity(document, "found", reply.found); !s) return fail(s.error());
  if (auto s = read_identity(document, "identity", reply.identity); !s) return fail(s.error());
  if (auto s = read_subject(document, reply.subject); !s) return fail(s.error());
  if (auto s = read_u32(document, "", "matches", reply.matches); !s) return fail(s.error());
  if (auto s = read_text(document, "", "error", reply.error); !s) return fail(s.error());
  // An empty prefix gives bare member names for top-level fields, for example "face.display_name
  // is not a string".
  if (auto s = read_common(document, "", reply); !s) return fail(s.error());
  return reply;
}

}  // namespace vey::hive
