#pragma once
// The desk's signed act: the origin prepares the exact text that authorises a write, the player's
// signer signs it, and the write is submitted with the signature. Reads are plain GETs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"
#include "vey/vault/signed_message.h"

namespace vey::launcher::desk {

// One row per write: the act the origin prepares, where, and the reason a browser signer shows.
struct ActRoute {
  std::string_view command;
  std::string_view act;
  std::string_view prepare_path;
  std::string_view submit_path;
  std::string_view reason;  // "{slug}" marks where the slug goes
};

// "edit", "post", "delegate", "revoke" or "image"; null for any other word.
const ActRoute* act_route(std::string_view command);
std::string act_reason(const ActRoute& route, std::string_view slug);

struct ActHooks {
  // One warning from the origin, as the origin wrote it.
  std::function<void(std::string_view warning)> warn;
  // Signs the prepared text (after showing it); the reason goes to a browser signer.
  std::function<Result<vault::SignedMessage>(std::string_view text, std::string_view reason)> sign;
};

struct ActResult {
  Json reply;             // the prepare reply on a dry run, else the submit reply
  std::string sign_this;  // the text the origin prepared
};

// GET that must answer JSON: "could not reach {url}: {message}" when nothing answered, else
// "{url}: {message}".
Result<Json> desk_get(net::OriginClient& client, const std::string& url);

// The reply of a POST, or "{what} refused: {message}" when the origin answered and
// "could not reach the origin: {message}" when it did not.
Result<Json> check_reply(const net::OriginReply& reply, std::string_view what);

// Prepare, warnings, sign, submit, warnings. `wallet` goes into the prepare body when given (the
// edit act). A dry run stops after the prepare and makes exactly one request.
Result<ActResult> run_signed_act(net::OriginClient& client, std::string_view base, const ActRoute& route,
                                 std::string_view slug, const Json& fields, const std::optional<std::string>& wallet,
                                 bool dry_run, const ActHooks& hooks);

struct ArtFile {
  std::string name;   // the file's own name, not yet encoded
  std::string bytes;  // the whole file
  std::string slot;   // empty when not given
};

// The image act: prepare with the file's SHA-256, sign, then POST the bytes to the upload URL.
Result<ActResult> run_upload(net::OriginClient& client, std::string_view base, std::string_view slug,
                             const ArtFile& art, bool dry_run, const ActHooks& hooks);

}  // namespace vey::launcher::desk
