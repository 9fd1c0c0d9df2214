/*
 * Tests hashing and address derivation. It checks Keccak-256 digests at and across the 136-byte
 * block boundary and EIP-55 checksum casing from all-lower and all-upper input. It also checks
 * that known private keys give their published addresses and where the range and length that
 * PrivateKey::from_bytes accepts end.
 */
#include "vey/vault/address.h"

#include <gtest/gtest.h>

#include "keccak.h"
#include "test_keys.h"
#include "vey/core/text.h"
#include "vey/vault/private_key.h"

namespace vey::vault {
namespace {

// Views the digest's bytes as chars, passed as a pointer and length, so they can be hex-encoded
// for comparison with the expected text.
std::string keccak_hex(std::string_view bytes) {
  Digest32 d = keccak256(bytes);
  return hex_encode({reinterpret_cast<const char*>(d.data()), d.size()});
}

TEST(Keccak, IsEthereumsKeccakNotSha3) {
  // SHA3-256("") would be a7ffc6f8…; Ethereum's Keccak-256 pads with 0x01.
  EXPECT_EQ(keccak_hex(""), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(keccak_hex("abc"), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
  // Around the 136-byte block, and over two blocks: bytes (7 i + 1) mod 256. The expected values
  // come from a separate implementation that gives hashlib's SHA3-256 with the SHA-3 padding.
  struct Case {
    std::size_t bytes;
    const char* digest;
  };
  // At 135 bytes the padding fits in the block's last byte. At 136 the block is full, so the
  // padding takes a whole second block. 300 bytes spans three blocks (136 + 136 + 28).
  for (const auto& [bytes, digest] : {
           Case{135, "34bd7bed52ea092f88bc887256e7f06500ee814afa9a5566e22030af2ef1c5c0"},
           Case{136, "2b31811a93dfc4bdc41b6aa7790e784b987c25a2c8a0e101cfa694552dc8ae39"},
           Case{137, "a6103b089a404974c2b460048bfddd45108748fbdd9bad451f54d1fe95f8f284"},
           Case{300, "c679632f366575cf2a1dad1f4a5de16e09def44390e346ad45cca63f4509c93f"},
       }) {
    std::string input;
    // For example, i = 0, 1, 2 give bytes 1, 8 and 15, and i = 37 gives 260 mod 256 = 4.
    for (std::size_t i = 0; i < bytes; ++i) input += static_cast<char>((i * 7 + 1) % 256);
    EXPECT_EQ(keccak_hex(input), digest) << bytes;
  }
}

TEST(Eip55, PublishedChecksumExamples) {
  // The checksum rule sets the case of every letter, so some expected forms come out all upper or
  // all lower case.
  for (std::string_view expected : {
           "0x52908400098527886E0F7030069857D2E4169EE7",
           "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
           "0xde709f2102306220921060314715629080e2fb77",
           "0x27b1fdb04752bbc536007a920d24acb045561c26",
           "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
           "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
           "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
           "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
       }) {
    std::string hex(expected.substr(2));
    // Lower-casing and applying the rule again gives the same text, as does upper-casing.
    EXPECT_EQ(eip55_from_hex(to_lower_ascii(hex)).value_or(""), expected);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(eip55_from_hex(upper).value_or(""), expected);
  }
  // This is 40 characters only when the "0x" is counted. It holds 38 hex digits, two short of an
  // address, and must be refused.
  EXPECT_FALSE(eip55_from_hex("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeA").has_value());
  // These are the right length but are not hex digits.
  EXPECT_FALSE(eip55_from_hex(std::string(40, 'g')).has_value());
}

TEST(Eip55, KnownKeysGiveTheirKnownAddresses) {
  struct Case {
    std::string_view key;
    std::string_view address;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"},
      {testing::kWeb3Key, testing::kWeb3Address},
  };
  // Each key is checked twice: once through PrivateKey::address() and once through eip55_address
  // on its public key, so both paths must agree.
  for (const auto& [key_hex, address] : cases) {
    PrivateKey key = testing::key_from_hex(key_hex);
    EXPECT_EQ(key.address(), address) << key_hex;
    EXPECT_EQ(eip55_address(key.public_key()), address);
  }
  // The Web3 Secret Storage example key; its address is published in lower case.
  PrivateKey example = testing::key_from_hex("7a25969b6df2f315f2043eb0f401fbfeb10f706daca2550f2252c6a893e915ba");
  EXPECT_EQ(to_lower_ascii(example.address()), "0x008aeeda4d805471df9b2a5b0f38a0c3bcba786b");
}

TEST(PrivateKeyBytes, RefusesZeroOrderAndWrongLength) {
  // The 64 hex digits decode to 32 bytes. below keeps every byte except the last, which drops from
  // 0x41 to 0x40, one less than order.
  const std::string order = *hex_decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  std::string below = order;
  below.back() = '\x40';
  EXPECT_FALSE(PrivateKey::from_bytes(std::string(32, '\0')).has_value());
  // order itself is refused while below is accepted, so the accepted range ends just under order.
  EXPECT_FALSE(PrivateKey::from_bytes(order).has_value());
  EXPECT_TRUE(PrivateKey::from_bytes(below).has_value());
  auto short_key = PrivateKey::from_bytes(std::string(31, '\x01'));
  ASSERT_FALSE(short_key.has_value());
  // The error text names the length actually given.
  EXPECT_EQ(short_key.error(), "a private key is 32 bytes; that was 31");
}

}  // namespace
}  // namespace vey::vault
