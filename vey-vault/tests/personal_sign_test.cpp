/*
 * Tests personal-message digests, signing, signer recovery and LocalAccount::sign, largely against
 * the published key, address and signature in test_keys.h. personal_digest is compared with
 * keccak256 of a hand-built prefixed message. personal_sign output is checked for determinism,
 * lowercase 132-character form, recovery byte, low s and round-trip recovery. recover_signer is
 * checked for every accepted input form and for one case per format error.
 */
#include "vey/vault/personal_sign.h"

#include <gtest/gtest.h>

#include "keccak.h"
#include "test_keys.h"
#include "vey/core/text.h"
#include "vey/vault/local_account.h"

namespace vey::vault {
namespace {

using testing::key_from_hex;
using testing::kWeb3Address;
using testing::kWeb3Key;
using testing::kWeb3Signature;

// Reinterprets the 32 digest bytes as chars so hex_encode can take them as a string view.
std::string hex(const Digest32& d) {
  return hex_encode({reinterpret_cast<const char*>(d.data()), d.size()});
}

TEST(PersonalDigest, MatchesPublishedHashAndPrefixRule) {
  EXPECT_EQ(hex(personal_digest("Some data")), "1da44b586eb0729ff70a73c326926f6ed5a25f5b056e7f47fbc6e58d86871655");
  // The literal is split after "\x19" because a following 'E' is a hex digit and would extend the
  // escape. The prefix is that byte, fixed text, the decimal byte length, then the message; here
  // the length is 0.
  EXPECT_EQ(hex(personal_digest("")), hex(keccak256("\x19"
                                                    "Ethereum Signed Message:\n0")));
  // The length counts bytes, not characters.
  EXPECT_EQ(hex(personal_digest("é")), hex(keccak256("\x19"
                                                     "Ethereum Signed Message:\n2é")));
}

TEST(PersonalSign, ReproducesThePublishedSignature) {
  PrivateKey key = key_from_hex(kWeb3Key);
  auto sig = personal_sign(key, "Some data");
  ASSERT_TRUE(sig.has_value()) << sig.error();
  EXPECT_EQ(*sig, kWeb3Signature);
}

TEST(PersonalSign, IsDeterministicLowSAndRecoverable) {
  PrivateKey key = key_from_hex("0000000000000000000000000000000000000000000000000000000000000001");
  const std::string half_order = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
  for (std::string_view message : {"", "hello", "a longer message\nwith two lines"}) {
    auto a = personal_sign(key, message);
    auto b = personal_sign(key, message);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // 132 = "0x" plus 65 bytes at two hex characters each (2 + 130).
    ASSERT_EQ(a->size(), 132u);
    EXPECT_EQ(*a, to_lower_ascii(*a));
    // Characters 130–131 are the last byte; 1b and 1c are 27 and 28.
    std::string v = a->substr(130);
    EXPECT_TRUE(v == "1b" || v == "1c") << v;
    // s occupies characters 66–129, after "0x" and the 64 of r. Both operands are equal-length
    // lowercase hex, so string order is numeric order.
    EXPECT_LE(a->substr(66, 64), half_order);  // s in the lower half
    // value_or("") turns a failed recovery into a plain mismatch instead of an access to an error
    // result.
    EXPECT_EQ(recover_signer(message, *a).value_or(""), key.address());
  }
}

TEST(RecoverSigner, AcceptsPrefixesAndBothRecoveryForms) {
  std::string bare(kWeb3Signature.substr(2));
  // Swaps the final recovery byte for "01", the 0/1 form that must recover the same address.
  std::string v01 = bare.substr(0, 128) + "01";
  for (const std::string& sig :
       {std::string(kWeb3Signature), bare, "0X" + bare, "  " + std::string(kWeb3Signature) + "\n", "0x" + v01}) {
    auto who = recover_signer("Some data", sig);
    ASSERT_TRUE(who.has_value()) << sig << ": " << who.error();
    EXPECT_EQ(*who, kWeb3Address);
  }
  // Another message recovers some other key, never an error.
  auto other = recover_signer("Some data!", kWeb3Signature);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, kWeb3Address);
}

TEST(RecoverSigner, FormatErrors) {
  // The 128 hex characters of r and s, without "0x" or the recovery byte.
  const std::string rs(kWeb3Signature.substr(2, 128));
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const std::string zero(64, '0');
  // x = 5 is on no point of the curve, so no key recovers.
  const std::string not_on_curve = std::string(63, '0') + "5";
  struct Case {
    std::string signature;
    std::string error;
  };
  // Length is counted in hex characters after the prefix (128, 0). The 'g' case keeps all 130
  // characters, so it fails only at parsing. 1d is 29. The s case puts the value named order in
  // s's place.
  const Case cases[] = {
      {"0x" + rs, "a signature is 65 bytes (130 hex characters); that was 128"},
      {"", "a signature is 65 bytes (130 hex characters); that was 0"},
      {"0x" + rs.substr(0, 127) + "g1b", "invalid digit found in string"},
      {"0x" + rs + "1d", "unexpected recovery byte 29 — expected 27/28, or 0/1"},
      {"0x" + rs + "02", "unexpected recovery byte 2 — expected 27/28, or 0/1"},
      {"0x" + zero + rs.substr(64) + "1b", "bad signature: r is zero or not below the group order"},
      {"0x" + rs.substr(0, 64) + order + "1b", "bad signature: s is zero or not below the group order"},
      {"0x" + not_on_curve + rs.substr(64) + "1b",
       "no key recovers from that signature: r is not the x coordinate of a curve point"},
  };
  for (const auto& [signature, error] : cases) {
    auto who = recover_signer("Some data", signature);
    ASSERT_FALSE(who.has_value()) << signature;
    EXPECT_EQ(who.error(), error) << signature;
  }
}

// A default LocalAccount holds no key, so sign refuses. Once a key is set, signing also sets
// touched_at and serialises exactly address, backend and signature.
TEST(LocalAccountSign, NeedsAKeyAndRefreshesTouchedAt) {
  LocalAccount account;
  auto locked = account.sign("hi");
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), "the local account is locked — unlock it in Signing before a game asks for a signature");

  account.key = key_from_hex(kWeb3Key);
  auto signed_message = account.sign("Some data");
  ASSERT_TRUE(signed_message.has_value());
  EXPECT_EQ(signed_message->signature, kWeb3Signature);
  EXPECT_EQ(signed_message->address, kWeb3Address);
  EXPECT_EQ(signed_message->backend, "local");
  EXPECT_TRUE(account.touched_at.has_value());
  EXPECT_EQ(compact_json(signed_message->to_json()), "{\"address\":\"" + std::string(kWeb3Address) +
                                                         "\",\"backend\":\"local\",\"signature\":\"" +
                                                         std::string(kWeb3Signature) + "\"}");
}

}  // namespace
}  // namespace vey::vault
