/*
 * Carries out the desk's signed writes and the reply checks they share. act_route looks up a row
 * of kRoutes by its command word. run_signed_act and run_upload then POST a prepare body, pass on
 * any warnings, have the hooks' signer sign the returned text, and submit with the signer's
 * address and signature. A dry run returns straight after the prepare. check_reply and desk_get
 * turn origin replies into Results whose messages say whether the origin answered at all.
 */
#include "dev_act.h"

#include <algorithm>
#include <array>

#include "dev_fields.h"
#include "vey/core/terminal_text.h"
#include "vey/net/url.h"
#include "vey/vault/sha256.h"

namespace vey::launcher::desk {
namespace {

// run_upload looks up the image row and dereferences it without a check, so that row must stay.
// The edit row prepares at a different path from the other four.
constexpr std::array<ActRoute, 5> kRoutes = {{
    {"edit", "save", "/api/store/prepare", "/api/store/title", "dev desk: edit {slug}"},
    {"image", "upload", "/api/store/dev/prepare", "/api/store/dev/upload", "upload art for {slug}"},
    {"post", "post", "/api/store/dev/prepare", "/api/store/dev/post", "dev desk: post {slug}"},
    {"delegate", "delegate", "/api/store/dev/prepare", "/api/store/dev/delegate", "dev desk: delegate {slug}"},
    {"revoke", "revoke", "/api/store/dev/prepare", "/api/store/dev/revoke", "dev desk: revoke {slug}"},
}};

// Warnings are passed on only when the member is an array and a warn hook is set. Entries that are
// not strings are skipped.
void pass_warnings(const Json& reply, const ActHooks& hooks) {
  const Json* warnings = member(reply, "warnings");
  if (warnings == nullptr || !warnings->is_array() || !hooks.warn) return;
  for (const Json& w : *warnings) {
    if (w.is_string()) hooks.warn(w.get<std::string>());
  }
}

// POSTs the prepare body and returns the reply with its text to sign.
Result<ActResult> prepare(net::OriginClient& client, std::string_view base, const ActRoute& route, const Json& body,
                          std::string_view what, const ActHooks& hooks) {
  // The URL is base and path joined as they are, with no separator added between them.
  auto reply = check_reply(client.post_json(std::string(base) + std::string(route.prepare_path), body), what);
  if (!reply) return fail(reply.error());
  pass_warnings(*reply, hooks);
  // A reply without a string sign_this fails even though the origin accepted the prepare.
  auto text = string_member(*reply, "sign_this");
  if (!text) return fail("the origin returned no text to sign");
  return ActResult{std::move(*reply), std::move(*text)};
}

Result<vault::SignedMessage> sign(const ActHooks& hooks, const ActRoute& route, std::string_view slug,
                                  std::string_view text) {
  // The reason is the route's template with the slug filled in, e.g. "dev desk: post moss" for
  // slug moss.
  auto signed_message = hooks.sign(text, act_reason(route, slug));
  if (!signed_message) return fail(signed_message.error());
  // A signer that reports success but leaves the address or the signature empty is still treated
  // as a failure.
  if (signed_message->address.empty() || signed_message->signature.empty()) {
    return fail("the signer returned no signature");
  }
  return signed_message;
}

}  // namespace

const ActRoute* act_route(std::string_view command) {
  // An exact, case-sensitive match on the command word across the five rows.
  auto it = std::ranges::find(kRoutes, command, &ActRoute::command);
  return it == kRoutes.end() ? nullptr : &*it;
}

std::string act_reason(const ActRoute& route, std::string_view slug) {
  std::string reason(route.reason);
  // Only the first "{slug}" is replaced, and 6 is its length. A template without the marker comes
  // back unchanged.
  if (auto at = reason.find("{slug}"); at != std::string::npos) reason.replace(at, 6, slug);
  return reason;
}

Result<Json> desk_get(net::OriginClient& client, const std::string& url) {
  net::OriginReply reply = client.get_json(url);
  // A reply that is ok but carries no JSON falls through to the error paths below.
  if (reply.ok && reply.json) return std::move(*reply.json);
  if (!reply.answered) return fail("could not reach " + url + ": " + reply.message);
  // The message goes through sanitize_line only when the origin answered; a message from an
  // unanswered request is used as it is.
  return fail(url + ": " + sanitize_line(reply.message));
}

Result<Json> check_reply(const net::OriginReply& reply, std::string_view what) {
  if (reply.ok && reply.json) return *reply.json;
  if (!reply.answered) return fail("could not reach the origin: " + reply.message);
  // The refusal text comes from net::error_text of the whole reply, not from reply.message
  // directly.
  return fail(std::string(what) + " refused: " + sanitize_line(net::error_text(reply)));
}

Result<ActResult> run_signed_act(net::OriginClient& client, std::string_view base, const ActRoute& route,
                                 std::string_view slug, const Json& fields, const std::optional<std::string>& wallet,
                                 bool dry_run, const ActHooks& hooks) {
  // The prepare body names the act, the fields and the game. The wallet is added only when the
  // caller passes one.
  Json body{{"act", route.act}, {"fields", fields}, {"game", slug}};
  if (wallet) body["wallet"] = *wallet;
  auto prepared = prepare(client, base, route, body, "the edit", hooks);
  // A failed prepare and a dry run both return here, so on a dry run the ActResult's reply is the
  // prepare reply.
  if (!prepared || dry_run) return prepared;

  auto signed_message = sign(hooks, route, slug, prepared->sign_this);
  if (!signed_message) return fail(signed_message.error());
  // The submit body carries no act. Its wallet is the address the signer returned, not the
  // optional wallet argument.
  const Json submit{{"fields", fields},
                    {"game", slug},
                    {"signature", signed_message->signature},
                    {"wallet", signed_message->address}};
  auto reply = check_reply(client.post_json(std::string(base) + std::string(route.submit_path), submit), "the act");
  if (!reply) return fail(reply.error());
  pass_warnings(*reply, hooks);
  // sign_this is moved out of the prepare result, which is not used after this point.
  return ActResult{std::move(*reply), std::move(prepared->sign_this)};
}

Result<ActResult> run_upload(net::OriginClient& client, std::string_view base, std::string_view slug,
                             const ArtFile& art, bool dry_run, const ActHooks& hooks) {
  // kRoutes holds an "image" row, so this lookup never yields null.
  const ActRoute& route = *act_route("image");
  // Only the hex SHA-256 of the bytes is prepared and signed. The bytes themselves go with the
  // later POST.
  const Json body{{"act", route.act}, {"fields", {{"sha256", vault::sha256_hex(art.bytes)}}}, {"game", slug}};
  auto prepared = prepare(client, base, route, body, "the upload", hooks);
  if (!prepared || dry_run) return prepared;

  auto signed_message = sign(hooks, route, slug, prepared->sign_this);
  if (!signed_message) return fail(signed_message.error());
  // Every value is one query component, so nothing in a slug or name can add parameters.
  const std::string url = std::string(base) + std::string(route.submit_path) + "?game=" + net::url_component(slug) +
                          "&wallet=" + net::url_component(signed_message->address) +
                          "&signature=" + net::url_component(signed_message->signature) +
                          "&slot=" + net::url_component(art.slot) + "&name=" + encode_upload_name(art.name);
  // The file is sent as the raw request body. Its name was encoded with encode_upload_name rather
  // than url_component.
  auto reply = check_reply(client.post_bytes(url, "application/octet-stream", art.bytes), "the upload");
  if (!reply) return fail(reply.error());
  pass_warnings(*reply, hooks);
  return ActResult{std::move(*reply), std::move(prepared->sign_this)};
}

}  // namespace vey::launcher::desk
