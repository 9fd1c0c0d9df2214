/*
 * Keeps the pairing record that links this signer to an origin. start_pairing asks the origin for
 * a code and secret, and wait_for_claim repeats poll_claim until the origin reports the code as
 * paired with an address. save_pairing writes the record as JSON at the path from pairing_path.
 * read_pairing and load_pairing read it back, and load_pairing also drops a record whose expiry
 * has passed; forget_pairing deletes the file.
 */
#include "vey/net/pairing.h"

#include <unistd.h>

#include <cerrno>

#include "vey/core/files.h"
#include "vey/net/reach.h"
#include "vey/net/url.h"

namespace vey::net {
namespace fs = std::filesystem;

namespace {

// A pairing file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kPairingFileCap = 64 * 1024;

// Treats a missing member and an empty string alike, so code, secret and address must have
// content.
std::optional<std::string> non_empty_string(const Json& object, std::string_view name) {
  auto value = string_member(object, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// An expiry of 0 means no expiry. Otherwise the pairing is live strictly before that second:
// expires 1000 is live at now 999 and dead at now 1000.
bool Pairing::live_at(std::int64_t now) const {
  return expires == 0 || static_cast<std::int64_t>(expires) > now;
}

Json Pairing::to_json() const {
  return Json{{"address", address}, {"code", code}, {"expires", expires}, {"host", host}, {"secret", secret}};
}

// A non-empty VEY_PAIRING wins; otherwise the file sits beside the keystore, so /a/keys.json gives
// /a/pairing.json.
fs::path pairing_path(const Environment& env, const fs::path& keystore_path) {
  if (auto set = env.get_non_empty("VEY_PAIRING")) return fs::path(*set);
  return keystore_path.parent_path() / "pairing.json";
}

std::optional<Pairing> read_pairing(const fs::path& path) {
  auto text = read_file(path, kPairingFileCap);
  if (!text) return std::nullopt;
  auto doc = parse_json(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  // host may be an empty string, unlike the other three fields, which must be non-empty.
  auto host = string_member(*doc, "host");
  auto code = non_empty_string(*doc, "code");
  auto secret = non_empty_string(*doc, "secret");
  auto address = non_empty_string(*doc, "address");
  if (!host || !code || !secret || !address) return std::nullopt;
  Pairing pairing{without_trailing_slashes(*host), *code, *secret, *address, 0};
  // An absent, negative or non-integer expires leaves 0, which live_at treats as never expiring.
  if (const Json* expires = member(*doc, "expires"); expires != nullptr && expires->is_number_unsigned()) {
    pairing.expires = expires->get<std::uint64_t>();
  }
  return pairing;
}

std::optional<Pairing> load_pairing(const fs::path& path, std::int64_t now) {
  auto pairing = read_pairing(path);
  if (!pairing || !pairing->live_at(now)) return std::nullopt;
  return pairing;
}

Status save_pairing(const fs::path& path, const Pairing& pairing) {
  fs::path dir = path.parent_path();
  // A bare file name has an empty parent, so no directory is made for it.
  if (!dir.empty()) {
    if (auto made = make_dirs(dir); !made) return fail(path_error(dir, made.error()));
  }
  if (auto written = replace_private_file(path, pretty_json(pairing.to_json())); !written) {
    return fail(path_error(path, written.error()));
  }
  return {};
}

Result<ForgetOutcome> forget_pairing(const fs::path& path) {
  // errno is read right after unlink, before another call can change it. A missing file counts as
  // already forgotten, not as an error.
  if (::unlink(path.c_str()) == 0) return ForgetOutcome::forgotten;
  if (errno == ENOENT) return ForgetOutcome::absent;
  return fail(path_error(path, errno));
}

Result<PairingStart> start_pairing(OriginClient& client, std::string_view base) {
  const std::string root = without_trailing_slashes(base);
  OriginReply reply = client.post_json(root + "/api/signer/start", Json::object());
  if (!reply.answered) {
    return fail(could_not_reach(root + " to start a pairing", reply.message));
  }
  if (!reply.ok) {
    // A failed reply that still carries a 2xx status is reported as a body that is not JSON; any
    // other status uses the origin's own error text.
    const bool accepted = reply.status && *reply.status / 100 == 2;
    return fail(accepted ? "the origin's answer to starting a pairing is not JSON" : error_text(reply));
  }
  auto code = reply.json->is_object() ? non_empty_string(*reply.json, "code") : std::nullopt;
  auto secret = reply.json->is_object() ? non_empty_string(*reply.json, "secret") : std::nullopt;
  if (!code || !secret) return fail("the origin started a pairing with no code or no secret");
  return PairingStart{*code, *secret};
}

Result<std::optional<Pairing>> poll_claim(OriginClient& client, std::string_view base, const PairingStart& start) {
  const std::string root = without_trailing_slashes(base);
  OriginReply reply =
      client.get_json(root + "/api/signer/" + url_component(start.code) + "?secret=" + url_component(start.secret));
  // Only 404 ends polling with an error. Any other failed or non-JSON reply, and any state other
  // than paired, returns an empty optional so the caller keeps waiting.
  if (reply.status == 404) return fail("the code expired before a browser claimed it — start a fresh one");
  if (!reply.ok || !reply.json || !reply.json->is_object()) return std::optional<Pairing>{};
  if (string_member(*reply.json, "state") != "paired") return std::optional<Pairing>{};
  auto address = non_empty_string(*reply.json, "address");
  if (!address) return fail("the origin says paired and names no address");
  // The trimmed base URL becomes host, matching the trimming read_pairing applies on load.
  Pairing pairing{root, start.code, start.secret, *address, 0};
  if (const Json* at = member(*reply.json, "expires_at"); at != nullptr && at->is_number_unsigned()) {
    pairing.expires = at->get<std::uint64_t>();
  }
  return std::optional<Pairing>{std::move(pairing)};
}

Result<Pairing> wait_for_claim(OriginClient& client, std::string_view base, const PairingStart& start,
                               const std::function<void()>& on_wait, PollClock& clock, ClaimTiming timing) {
  // Each pass polls first and checks the limit afterwards, so at least one poll happens even with
  // a zero limit. on_wait runs only before a sleep, never after the final poll.
  const PollClock::Instant first = clock.monotonic();
  for (;;) {
    auto polled = poll_claim(client, base, start);
    if (!polled) return fail(polled.error());
    if (*polled) return std::move(**polled);
    if (clock.monotonic() - first >= timing.limit) return fail("nobody claimed the code in time");
    if (on_wait) on_wait();
    clock.sleep(timing.interval);
  }
}

}  // namespace vey::net
