// The two ops that sign: `sign` (any family the game names, with the player's counted consent)
// and `prove` (a sign-in for the game's own server, made only by the account on this machine).
#include <chrono>
#include <cstdint>

#include "vey/broker/protocol.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/net/pairing.h"
#include "vey/vault/prove_checks.h"
#include "vey/vault/sign_in_message.h"

namespace vey::broker {
namespace {

// Reply text when the local account exists but is locked; `sign` uses it only after no pairing
// turned up, and `prove` uses it when signing reports `locked`.
constexpr std::string_view kLocked =
    "the account is locked — unlock it in Signing. It stays unlocked until this launcher closes.";
// The last reply of `sign`, for when the local signer reported no account and there is no pairing
// to relay through.
constexpr std::string_view kNoSigner =
    "no signer on this machine — make an account in Account, or pair the wallet in your browser "
    "there instead. "
    "Playing without either is a normal state.";
// The reply of `prove` when there is neither a usable local account nor a pairing, or when signing
// reports `no_account`.
constexpr std::string_view kNoAccount =
    "no account on this machine — make one in Account, or run `vey account new`. Playing without "
    "one is a normal "
    "state; a server that wants proof of who you are will not get it.";
// Returned in the `verify` field of every successful `prove` reply, next to the composed
// `message`.
constexpr std::string_view kVerify =
    "this is a SIWE (EIP-4361) message — hand it to any siwe library and check it against the "
    "nonce YOU issued "
    "and the domain YOU serve, then look the recovered address up. Never trust `message` as sent";
// The most seconds `issued_at` may differ from this machine's clock, in either direction; `within`
// uses `<=`, so 900 passes and 901 fails.
constexpr std::int64_t kClockTolerance = 900;

// Only lowercase ASCII letters and `-` are allowed; digits, capitals and underscores are rejected.
bool is_family_char(char c) {
  return (c >= 'a' && c <= 'z') || c == '-';
}

// The family a signable text names on its first line.
Result<std::string> text_family(std::string_view text) {
  // Without a newline, `find` returns npos and `substr` keeps the whole text as the first line.
  std::string_view first = text.substr(0, text.find('\n'));
  // Strips a trailing CR so that "vey trade\r\nx" still names `trade`.
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string_view rest;
  // Each prefix must end in a space, so "vey trade" gives `rest` = "trade" but "veytrade" fails.
  if (first.starts_with("vey ")) {
    rest = first.substr(4);
  } else if (first.starts_with("dravi ")) {
    rest = first.substr(6);
  } else {
    return fail(
        "a signable message's first line is `vey <family>` (write that line, then the message, and "
        "the player sees "
        "which kind of message it is before anything else)");
  }
  // The family is trimmed before it is checked, so "vey  " yields an empty family and fails, while
  // "vey a b" fails on its inner space.
  const std::string_view family = trim(rest);
  bool ok = !family.empty();
  for (char c : family) ok = ok && is_family_char(c);
  if (!ok) return fail(std::string(family) + " is not a family — lowercase letters and dashes");
  return std::string(family);
}

// A character as a debug rendering shows it, in single quotes: '-', '\n', '\u{7f}', '\u{202e}'.
std::string debug_char(std::string_view character) {
  // The named escapes are used only when the input decodes as exactly one UTF-8 sequence; anything
  // longer or undecodable is quoted as it stands.
  char32_t c = 0;
  if (utf8_sequence_at(character, 0, c) != character.size()) return "'" + std::string(character) + "'";
  switch (c) {
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\0':
      return "'\\0'";
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    default:
      break;
  }
  if (!is_control_character(c)) return "'" + std::string(character) + "'";
  std::string digits;
  // Hex digits are built by prepending the low nibble on each shift, so 0x7f gives "7f". NUL
  // returned earlier, so this loop always runs at least once.
  for (; c != 0; c >>= 4) digits.insert(digits.begin(), hex_digit_lower(static_cast<unsigned>(c & 0xF)));
  return "'\\u{" + digits + "}'";
}

// The nonce rule, with the offending character escaped so a control character cannot bend the
// reply a game shows.
Status check_door_nonce(std::string_view nonce) {
  // Success, and any error other than the "contains" one, is passed on unchanged.
  auto checked = vault::check_nonce(nonce);
  if (checked || !checked.error().starts_with("prove: nonce contains ")) return checked;
  // The first byte that is not ASCII alphanumeric is taken as the offending character.
  std::size_t at = 0;
  while (at < nonce.size() && is_ascii_alnum(nonce[at])) ++at;
  std::size_t len = 1;
  const unsigned char lead = static_cast<unsigned char>(nonce[at]);
  // The character's length comes from its UTF-8 lead byte: 0xF0 and above gives 4, 0xE0 gives 3,
  // 0xC0 gives 2, anything else 1. A 3-byte character such as U+202E is therefore escaped whole.
  if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return fail("prove: nonce contains " + debug_char(nonce.substr(at, len)) +
              " — EIP-4361 nonces are alphanumeric only. Hex and stripped uuids fit; dashes and "
              "colons do not.");
}

// issued_at minus now, in whole seconds, for any integer a game can send: the magnitude and
// whether it is negative (the true value can exceed what an int64 holds).
struct ClockDistance {
  // The sign is kept in `negative`, so `magnitude` can hold the full distance, up to 2^64 − 1.
  std::uint64_t magnitude = 0;
  bool negative = false;

  bool within(std::int64_t limit) const { return magnitude <= static_cast<std::uint64_t>(limit); }
  // For example, {901, true} renders as "-901".
  std::string text() const { return (negative ? "-" : "") + std::to_string(magnitude); }
};

// Returns the distance from `now` to `issued_at` without overflow, whether the JSON integer was
// stored as unsigned or as signed.
ClockDistance distance(const Json& issued_at, std::int64_t now) {
  // A negative `now` is clamped to 0, so all the arithmetic below can stay unsigned.
  const auto unow = static_cast<std::uint64_t>(now < 0 ? 0 : now);
  // Integers above the int64 range only come through this branch. For example, with `now` at
  // 1'700'000'000 and `asked` at 1'700'000'500, it returns {500, false}.
  if (issued_at.is_number_unsigned()) {
    const auto asked = issued_at.get<std::uint64_t>();
    return asked >= unow ? ClockDistance{asked - unow, false} : ClockDistance{unow - asked, true};
  }
  const auto asked = issued_at.get<std::int64_t>();
  // This covers a non-negative time at or after `now`; every other case lies before `now`, and the
  // distance is computed the other way.
  if (asked >= 0 && static_cast<std::uint64_t>(asked) >= unow) return {static_cast<std::uint64_t>(asked) - unow, false};
  // Modular arithmetic gives the exact magnitude: it is below 2^64.
  return {unow - static_cast<std::uint64_t>(asked), true};
}

// Copies the signed message's JSON and adds `ok: true`; the callers then add `family`, or
// `message`, `scheme` and `verify`.
Json with_signed(const Json& signed_message) {
  Json reply = signed_message;
  reply["ok"] = true;
  return reply;
}

}  // namespace

// Returns nullopt when signing may go ahead, and a refusal reply otherwise. Decisions are kept per
// (game, family) for the whole session. An answer of `allow(25)` stores 24, so the next 24
// requests pass silently; at 0 the stored grant fails the `> 0` check and the player is asked
// again.
std::optional<Json> DoorSession::consent(const std::string& family, const std::string& text,
                                         const std::string& reason) {
  // The session's game must already be set; both ops dereference it without a check.
  const std::string& game = *state_.game;
  const ConsentKey key{game, family};
  // A remembered refusal is checked before any grant, so a refusal outlasts a grant.
  if (state_.refusals.contains(key)) return refusal_reply("you refused " + family + " for " + game + " this session");
  if (auto grant = state_.grants.find(key); grant != state_.grants.end() && grant->second > 0) {
    --grant->second;
    return std::nullopt;
  }
  const ConsentAnswer answer = context_.consent.ask(game, family, text, reason, context_.consent_wait);
  // A count of 0 counts as a refusal and is remembered like one.
  if (!answer.allowed || answer.count == 0) {
    state_.refusals.insert(key);
    return refusal_reply("you refused to let " + game + " sign a " + family + " message");
  }
  // The request that prompted uses one of the granted count.
  state_.grants[key] = answer.count - 1;
  return std::nullopt;
}

Json DoorSession::sign(const Json& request) {
  const auto text = string_member(request, "text");
  if (!text) return failure_reply("sign needs a text");
  const std::string why = string_member(request, "why").value_or("");
  // The family is parsed before consent, so a malformed text is rejected without ever prompting
  // the player.
  auto family = text_family(*text);
  if (!family) return failure_reply(family.error());
  if (auto refused = consent(*family, *text, why)) return *refused;

  // The signer is chosen now, not when the prompt was shown: the player may have unlocked or
  // paired in the meantime.
  auto local = context_.signer->sign_local(*text);
  if (local) {
    Json reply = with_signed(local->to_json());
    reply["family"] = *family;
    return reply;
  }
  using Why = LocalRefusal::Why;
  // `busy` and `failed` end the request here; only `locked` and `no_account` fall through to the
  // browser pairing.
  if (local.error().why == Why::busy || local.error().why == Why::failed) return failure_reply(local.error().message);
  if (auto pairing = net::load_pairing(context_.pairing_path, context_.clock->unix_seconds())) {
    // Progress lines from the relay are discarded, and the reason is passed on trimmed.
    auto relayed = net::ask_browser(
        *pairing, client_, [](std::string_view) {}, *text, trim(why), *context_.clock, context_.ask_timing);
    if (!relayed) {
      // A refusal in the browser is reported as a refusal, and any other relay error as a failure.
      return relayed.error().refused ? refusal_reply(relayed.error().message) : failure_reply(relayed.error().message);
    }
    Json reply = with_signed(*relayed);
    reply["family"] = *family;
    return reply;
  }
  // Reached only when the local account was locked or missing and no pairing loaded.
  return failure_reply(std::string(local.error().why == Why::locked ? kLocked : kNoSigner));
}

Json DoorSession::prove(const Json& request) {
  // A missing nonce becomes "" and is rejected by the nonce check, before anything else is
  // examined.
  const std::string nonce = string_member(request, "nonce").value_or("");
  if (auto ok = check_door_nonce(nonce); !ok) return failure_reply(ok.error());
  const std::string server = string_member(request, "server").value_or("");
  if (auto ok = vault::check_prove_server(server, vault::Naming::bare); !ok) return failure_reply(ok.error());

  const SignerView view = context_.signer->view();
  // The account counts as local only when the signer is usable, its keystore file exists and it
  // has an address.
  const bool local_account = view.usable && view.keystore_exists && view.address.has_value();
  // The pairing is loaded only when there is no local account; it then serves just to pick the
  // error and to name the paired address.
  const auto pairing =
      local_account ? std::nullopt : net::load_pairing(context_.pairing_path, context_.clock->unix_seconds());
  if (!local_account && !pairing) return failure_reply(std::string(kNoAccount));

  const std::int64_t now = context_.clock->unix_seconds();
  std::int64_t issued_at = now;
  // A null `issued_at` counts as absent, and the proof is dated `now`.
  if (const Json* value = member(request, "issued_at"); value != nullptr && !value->is_null()) {
    // Floats and strings are rejected; only JSON integers are accepted.
    if (!value->is_number_integer()) return failure_reply("prove: issued_at is UNIX seconds as a number, or absent");
    const ClockDistance apart = distance(*value, now);
    // For example, with `now` at 1'700'000'000 and `issued_at` at 1'700'001'000, the distance is
    // 1000, which is over 900, and the reply reads "1000s".
    if (!apart.within(kClockTolerance)) {
      return failure_reply("prove: issued_at is " + apart.text() + "s from this machine's clock — more than the " +
                           std::to_string(kClockTolerance) +
                           "s either side a real challenge can be. Check the clock on both ends before signing "
                           "something dated wrong.");
    }
    issued_at = value->get<std::int64_t>();
  }

  // Nonce, server and clock errors are reported before this refusal for pairing-only players.
  if (!local_account) {
    return failure_reply(
        "proving to a game server is the one act a browser pairing cannot do — the message is a "
        "sign-in "
        "(EIP-4361), and sign-ins do not ride the relay, which is what stops it being used to "
        "phish a login. " +
        pairing->address + " stays paired for everything else; this wants an account here.");
  }

  const std::string& game = *state_.game;
  const std::string message =
      vault::sign_in_message(server, *view.address, vault::prove_statement(game), nonce,
                             std::chrono::system_clock::time_point(std::chrono::seconds(issued_at)));

  // A sign-in is a login to whatever answers on that domain, so the player approves it like any
  // other signature; grants and refusals count per server.
  if (auto refused = consent("sign-in for " + server, message, "")) return *refused;

  // The account may have locked or vanished since `view()` was taken, so the result is mapped to
  // the same texts used above.
  auto signed_message = context_.signer->sign_local(message);
  if (!signed_message) {
    switch (signed_message.error().why) {
      case LocalRefusal::Why::locked:
        return failure_reply(std::string(kLocked));
      case LocalRefusal::Why::no_account:
        return failure_reply(std::string(kNoAccount));
      default:
        return failure_reply(signed_message.error().message);
    }
  }
  // The signature's address must match the one written into the message, compared without regard
  // to letter case.
  if (!equals_ignoring_case(signed_message->address, *view.address)) {
    return failure_reply("this launcher composed a proof for " + *view.address + " and signed it with " +
                         signed_message->address +
                         " — the signature cannot verify against its own message. That is a "
                         "launcher bug, not yours.");
  }
  Json reply = with_signed(signed_message->to_json());
  reply["message"] = message;
  reply["scheme"] = "eip4361";
  reply["verify"] = kVerify;
  return reply;
}

}  // namespace vey::broker
