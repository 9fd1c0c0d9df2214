/*
 * Builds, signs, verifies and converts the hive's signed events. event_id hashes the canonical
 * JSON of the array [0, pubkey, created_at, kind, tags, content] with SHA-256 and gives it as hex.
 * sign_event fills an Event from a VoiceKey, computes that id and signs its 32 decoded bytes.
 * verify_event runs the same steps in reverse: it recomputes the id, then parses the key, then
 * range-checks the signature, and only then runs the Schnorr check. event_json and event_from_json
 * map an Event to and from a JSON object, and the reader checks shape only.
 */
#include "vey/hive/event.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "vey/core/canonical_json.h"
#include "vey/core/text.h"
#include "vey/vault/secp_context.h"
#include "vey/vault/sha256.h"

namespace vey::hive {
namespace {

// Pairs of hex digits, either case, with the event checks' own wording.
Result<std::string> event_hex(std::string_view hex) {
  // On failure the error tells odd length apart from a bad pair, and `at` is the offset of the
  // offending pair.
  auto bytes = decode_hex_pairs(hex);
  if (bytes) return std::move(*bytes);
  if (bytes.error().odd_length) return fail("hex must have an even number of digits");
  // The quote is at most two characters from the reported offset; substr shortens it at the end of
  // the text.
  return fail("not hex: " + std::string(hex.substr(bytes.error().at, 2)));
}

// secp256k1 takes unsigned char pointers. The view must stay alive while the pointer is in use.
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// The canonical writer streams its pieces straight into the hash through the sink, so no full JSON
// string is built. A failure to write carries the writer's own error text.
Result<std::string> event_id(std::string_view pubkey, std::int64_t created_at, std::int64_t kind, const Tags& tags,
                             std::string_view content) {
  Json array = Json::array({0, pubkey, created_at, kind, tags, content});
  vault::Sha256 hash;
  JsonSink sink = [&hash](std::string_view piece) { hash.update(piece); };
  if (auto ok = write_canonical_json(array, sink); !ok) return fail(ok.error());
  return vault::to_hex(hash.finish());
}

Result<Event> sign_event(const VoiceKey& key, std::int64_t created_at, std::int64_t kind, const Tags& tags,
                         std::string_view content) {
  Event event;
  event.pubkey = key.pubkey_hex();
  event.created_at = created_at;
  event.kind = kind;
  event.tags = tags;
  event.content = std::string(content);
  // The id is computed from event.pubkey, the key's own hex, so verify_event recomputes the same
  // id from the stored fields.
  auto id = event_id(event.pubkey, created_at, kind, tags, content);
  if (!id) return fail("could not sign: " + id.error());
  event.id = std::move(*id);
  // The 64 hex digits of the SHA-256 id decode back to the 32-byte digest that sign_digest signs.
  auto id_bytes = event_hex(event.id);
  if (!id_bytes) return fail("could not sign: " + id_bytes.error());

  auto sig = key.sign_digest(*id_bytes);
  if (!sig) return fail("could not sign: " + sig.error());
  event.sig = hex_encode(*sig);
  return event;
}

// The id check comes first, so any changed field fails as a mismatch before any key or signature
// parsing.
Status verify_event(const Event& event) {
  auto id = event_id(event.pubkey, event.created_at, event.kind, event.tags, event.content);
  // A failure to compute the id is also reported as a mismatch.
  if (!id || *id != event.id) return fail("event id does not match its own contents");

  const secp256k1_context* ctx = vault::secp_context();
  auto pubkey = event_hex(event.pubkey);
  if (!pubkey) return fail(pubkey.error());
  secp256k1_xonly_pubkey xonly;
  // The size is checked first because the parser reads a fixed 32 bytes from the pointer, and a
  // shorter buffer would be read past its end.
  if (pubkey->size() != 32 || secp256k1_xonly_pubkey_parse(ctx, &xonly, bytes(*pubkey)) != 1) {
    return fail("event pubkey is not a valid x-only key");
  }

  auto sig = event_hex(event.sig);
  if (!sig) return fail(sig.error());
  // 64 bytes split as r (the first 32) and s (the last 32).
  if (sig->size() != 64) return fail("event signature is malformed");
  // r must be a field element and s a non-zero scalar below the group order.
  static constexpr std::array<unsigned char, 32> kFieldP = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F};
  static constexpr std::array<unsigned char, 32> kOrderN = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
      0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
  const unsigned char* r = bytes(*sig);
  const unsigned char* s = r + 32;
  // Both sides are 32-byte big-endian numbers, so a lexicographic less-than is a numeric
  // less-than.
  const bool r_ok = std::lexicographical_compare(r, r + 32, kFieldP.begin(), kFieldP.end());
  const bool s_ok = std::lexicographical_compare(s, s + 32, kOrderN.begin(), kOrderN.end()) &&
                    std::any_of(s, s + 32, [](unsigned char b) { return b != 0; });
  if (!r_ok || !s_ok) return fail("event signature is malformed");

  // The id already equals the recomputed hash, so this decode yields the 32-byte digest.
  auto id_bytes = event_hex(event.id);
  if (!id_bytes) return fail(id_bytes.error());
  if (secp256k1_schnorrsig_verify(ctx, bytes(*sig), bytes(*id_bytes), id_bytes->size(), &xonly) != 1) {
    return fail("event signature does not check out");
  }
  return {};
}

Json event_json(const Event& event) {
  return Json{{"id", event.id},     {"pubkey", event.pubkey}, {"created_at", event.created_at},
              {"kind", event.kind}, {"tags", event.tags},     {"content", event.content},
              {"sig", event.sig}};
}

// The members are read in the order id, pubkey, content, sig, created_at, kind, tags, and the
// first failure is returned. Missing and wrong-typed members give the same message.
Result<Event> event_from_json(const Json& value) {
  if (!value.is_object()) return fail("an event is not an object");
  Event event;
  auto text = [&value](std::string_view name, std::string& out) -> Status {
    auto m = strict_string_member(value, name);
    if (!m || !*m) return fail("event " + std::string(name) + " is not a string");
    out = std::move(**m);
    return {};
  };
  auto integer = [&value](std::string_view name, std::int64_t& out) -> Status {
    auto m = strict_int64_member(value, name);
    if (m && *m) {
      out = **m;
      return {};
    }
    // This tells an unsigned number beyond the int64 range (such as 2^63) apart from a value that
    // is not a number at all.
    const Json* big = member(value, name);
    if (big != nullptr && big->is_number_unsigned()) return fail("event " + std::string(name) + " is too large");
    return fail("event " + std::string(name) + " is not an integer");
  };
  for (auto [name, out] : {std::pair<std::string_view, std::string*>{"id", &event.id},
                           {"pubkey", &event.pubkey},
                           {"content", &event.content},
                           {"sig", &event.sig}}) {
    if (auto ok = text(name, *out); !ok) return fail(ok.error());
  }
  if (auto ok = integer("created_at", event.created_at); !ok) return fail(ok.error());
  if (auto ok = integer("kind", event.kind); !ok) return fail(ok.error());
  auto tags = strict_array_member(value, "tags");
  // An absent tags member is rejected like a non-array one. An empty list and empty inner lists
  // are accepted.
  if (!tags || *tags == nullptr) return fail("event tags is not a list");
  for (const Json& tag : **tags) {
    if (!tag.is_array()) return fail("event tags is not a list of lists");
    std::vector<std::string> fields;
    for (const Json& field : tag) {
      if (!field.is_string()) return fail("event tags hold something other than text");
      fields.push_back(field.get<std::string>());
    }
    event.tags.push_back(std::move(fields));
  }
  return event;
}

}  // namespace vey::hive
