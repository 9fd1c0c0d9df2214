/*
 * Tests Schnorr signing keys and signed events. A key built from a test secret must match a
 * BIP-340 vector, and a secret outside the valid range must be refused. An event id must be the
 * SHA-256 of one exact compact JSON array, with only the listed escapes. A signed event must be
 * deterministic and must survive a JSON round trip, and verify_event must report its first failing
 * check in a fixed order.
 */
#include "vey/hive/event.h"

#include <gtest/gtest.h>

#include <array>

#include "test_voice.h"
#include "vey/core/canonical_json.h"
#include "vey/core/text.h"
#include "vey/vault/sha256.h"

namespace vey::hive {
namespace {

// Used only on hex literals written in this file, so the decode result is dereferenced directly.
std::string unhex(std::string_view hex) {
  return *hex_decode(hex);
}

TEST(VoiceKey, SignsTheFirstBip340Vector) {
  // BIP-340 test vector 0: secret 3, auxiliary data and message all zero bytes.
  VoiceKey key = testkeys::key(3);
  EXPECT_EQ(key.pubkey_hex(), "f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9");
  // Signs a 32-byte all-zero digest directly, matching the vector's zero message.
  auto sig = key.sign_digest(std::string(32, '\0'));
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_EQ(hex_encode(*sig),
            "e907831f80848d1069a5371b402410364bdf1c5f8307b0084c55f1ce2dca8215"
            "25f66a4a85ea8b71e482a74f382d2ce5ebeee8fdb2172f477df4900d310536c0");
}

TEST(VoiceKey, RefusesSecretsOutsideTheGroup) {
  // An all-zero secret is refused. Of the two long values, the higher one is refused and the one
  // just below it is accepted, so the boundary is exact. A 31-byte secret is refused by length.
  EXPECT_FALSE(VoiceKey::from_secret(std::string(32, '\0')));
  EXPECT_FALSE(VoiceKey::from_secret(unhex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141")));
  EXPECT_TRUE(VoiceKey::from_secret(unhex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140")));
  EXPECT_FALSE(VoiceKey::from_secret(std::string(31, '\x01')));
}

TEST(EventId, HashesTheCompactArrayWithOnlyTheListedEscapes) {
  const std::string pubkey(64, 'a');
  const struct {
    std::int64_t created_at;
    std::int64_t kind;
    Tags tags;
    std::string content;
    std::string serialised;
  } cases[] = {
      {1700000000, 1, {{"t", "vey"}}, "hi", R"([0,")" + pubkey + R"(",1700000000,1,[["t","vey"]],"hi"])"},
      {-5,
       20001,
       {},
       "line\n\"q\"\\\ttab\x01\x1f",
       R"([0,")" + pubkey + R"(",-5,20001,[],"line\n\"q\"\\\ttab\u0001\u001f"])"},
      {0,
       9,
       {{"h", "r/1"}},
       "caf\xC3\xA9 a/b \x7f\b\f\r",
       R"([0,")" + pubkey + "\",0,9,[[\"h\",\"r/1\"]],\"caf\xC3\xA9 a/b \x7f\\b\\f\\r\"]"},
  };
  for (const auto& c : cases) {
    auto id = event_id(pubkey, c.created_at, c.kind, c.tags, c.content);
    ASSERT_TRUE(id) << id.error();
    // The id must be the hash of exactly these bytes, so any extra space or different escape
    // changes it.
    EXPECT_EQ(*id, vault::sha256_hex(c.serialised)) << c.serialised;
    // Ties canonical_json to the same bytes, so the two serialisers cannot drift apart.
    EXPECT_EQ(*canonical_json(Json::array({0, pubkey, c.created_at, c.kind, c.tags, c.content})), c.serialised);
  }
}

TEST(SignEvent, IsDeterministicAndVerifies) {
  VoiceKey key = testkeys::key(7);
  auto a = sign_event(key, 1700000000, kKindNote, {{"t", "vey"}}, "hello hive");
  auto b = sign_event(key, 1700000000, kKindNote, {{"t", "vey"}}, "hello hive");
  ASSERT_TRUE(a && b);
  // Equal inputs must give byte-equal events, signature included.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->pubkey, key.pubkey_hex());
  EXPECT_EQ(a->id.size(), 64u);
  EXPECT_EQ(a->sig.size(), 128u);
  EXPECT_TRUE(verify_event(*a));
  // Serialise, parse and read back, then expect an event equal to the signed one.
  auto round = event_from_json(*parse_json(compact_json(event_json(*a))));
  ASSERT_TRUE(round) << round.error();
  EXPECT_EQ(*round, *a);
  // Members in byte order on the wire.
  EXPECT_TRUE(compact_json(event_json(*a)).starts_with(R"({"content":"hello hive","created_at":1700000000,"id":)"));
}

TEST(VerifyEvent, ChecksInOrder) {
  VoiceKey key = testkeys::key(7);
  const Event good = *sign_event(key, 1700000000, kKindRoomMessage, {{"h", "lobby"}}, "hi");
  // Copies the good event and applies one change, so each case breaks exactly one thing.
  auto with = [&good](auto change) {
    Event e = good;
    change(e);
    return e;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // A pubkey whose x coordinate is not on the curve (x = 5 has no square root).
  const std::string off_curve = "0000000000000000000000000000000000000000000000000000000000000005";
  const struct {
    Event event;
    const char* error;
  } cases[] = {
      {with([&](Event& e) { e.id = upper(e.id); }), "event id does not match its own contents"},
      {with([](Event& e) { e.content = "changed"; }), "event id does not match its own contents"},
      {with([&](Event& e) { e.sig = upper(e.sig); }), ""},  // hex of either case is fine
      {with([&](Event& e) {
         e.pubkey = "abc";
         // The id is recomputed so the id check still passes and the pubkey check is the one that
         // fails.
         e.id = *event_id(e.pubkey, e.created_at, e.kind, e.tags, e.content);
       }),
       "hex must have an even number of digits"},
      {with([&](Event& e) {
         e.pubkey = "zz" + e.pubkey.substr(2);
         e.id = *event_id(e.pubkey, e.created_at, e.kind, e.tags, e.content);
       }),
       "not hex: zz"},
      {with([&](Event& e) {
         e.pubkey = off_curve;
         e.id = *event_id(e.pubkey, e.created_at, e.kind, e.tags, e.content);
       }),
       "event pubkey is not a valid x-only key"},
      {with([](Event& e) { e.sig = e.sig.substr(0, 126); }), "event signature is malformed"},
      {with([](Event& e) { e.sig = e.sig.substr(0, 64) + std::string(64, '0'); }), "event signature is malformed"},
      {with([](Event& e) { e.sig = std::string(64, 'f') + e.sig.substr(64); }), "event signature is malformed"},
      {with([](Event& e) { e.sig.back() = e.sig.back() == '0' ? '1' : '0'; }), "event signature does not check out"},
  };
  // An empty expected error means the event must verify; an upper-case signature still does.
  for (const auto& [event, error] : cases) {
    auto checked = verify_event(event);
    if (*error == '\0') {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      // The expected message is printed on failure so a wrong-order result is easy to spot.
      ASSERT_FALSE(checked) << error;
      EXPECT_EQ(checked.error(), error);
    }
  }
}

}  // namespace
}  // namespace vey::hive
