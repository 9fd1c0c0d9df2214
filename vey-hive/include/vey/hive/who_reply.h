#pragma once
// The register's answer to a handle lookup, read strictly: members not listed are ignored, and a
// member of the wrong type makes the whole answer unusable.
#include <cstdint>
#include <optional>
#include <string>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::hive {

struct Face {
  std::optional<std::string> display_name;
  std::optional<std::string> picture;
};

struct WhoIdentity {
  std::optional<std::string> agent, wallet, npub, nip05, vow_id, avatar;
  std::optional<Face> face;
};

struct Subject {
  std::optional<std::string> kind;  // read and not used
  std::optional<std::string> wallet;
  std::optional<std::uint32_t> identities;
};

struct WhoReply {
  std::optional<WhoIdentity> found;
  std::optional<WhoIdentity> identity;  // used when `found` is absent
  std::optional<Subject> subject;
  std::optional<std::uint32_t> matches;
  std::optional<std::string> error;
  // Reply-level values, used when the identity lacks them.
  std::optional<std::string> agent, wallet, npub, nip05, vow_id, avatar;
  std::optional<Face> face;
};

// A null member reads as absent. Fails with what is wrong ("found.face.picture is not a string"),
// without the caller's prefix.
Result<WhoReply> read_who_reply(const Json& document);

}  // namespace vey::hive
