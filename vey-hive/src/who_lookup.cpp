// The register lookup: /api/who, then the directory when the register has no entry for the handle.
#include "vey/core/text.h"
#include "vey/hive/identity.h"
#include "vey/net/origin_client.h"
#include "vey/net/url.h"

namespace vey::hive {
namespace {

// After a 404: the first directory entry that names the handle in any of its keys, ASCII case
// ignored. Anything that goes wrong here ends in the derived identity, never an error.
Identity from_directory(net::OriginClient& client, std::string_view origin, std::string_view handle) {
  net::OriginReply reply = client.get_json(std::string(origin) + "/api/directory?limit=500");
  if (!reply.ok || !reply.json || !reply.json->is_object()) return derived_identity(origin, handle);
  const Json* entries = member(*reply.json, "entries");
  if (entries == nullptr || !entries->is_array()) return derived_identity(origin, handle);

  const std::string wanted = to_lower_ascii(handle);
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    bool matches = false;
    for (std::string_view key : {"wallet", "vow_id", "npub", "nip05", "agent"}) {
      const Json* value = member(entry, key);
      if (value != nullptr && value->is_string() && to_lower_ascii(value->get<std::string>()) == wanted) {
        matches = true;
        break;
      }
    }
    if (!matches) continue;
    auto read = read_who_reply(entry);
    if (!read) return derived_identity(origin, handle);
    return merge_who_reply(*read, origin, handle);
  }
  return derived_identity(origin, handle);
}

}  // namespace

HiveResult<Identity> lookup_identity(net::OriginClient& client, std::string_view origin, std::string_view handle) {
  handle = trim(handle);
  if (handle.empty()) return std::unexpected(HiveFailure{"no handle to resolve", false});

  net::OriginReply reply = client.get_json(std::string(origin) + "/api/who?handle=" + net::url_component(handle));
  if (reply.answered && reply.status == 404) return from_directory(client, origin, handle);
  if (!reply.ok || !reply.json) return std::unexpected(reply.failure());

  auto read = read_who_reply(*reply.json);
  if (!read) return std::unexpected(HiveFailure{std::string(kUnknownRegisterShape) + read.error(), true});
  if (read->error) return derived_identity(origin, handle);
  return merge_who_reply(*read, origin, handle);
}

}  // namespace vey::hive
