#pragma once
// Keys whose addresses and signatures are published elsewhere, so the tests check against the
// outside world and not only against themselves.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vey/core/text.h"
#include "vey/vault/private_key.h"

namespace vey::vault::testing {

// The key of web3's documented "Some data" signature.
inline constexpr std::string_view kWeb3Key = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
inline constexpr std::string_view kWeb3Address = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
inline constexpr std::string_view kWeb3Signature =
    "0xb91467e570a6466aa9e9876cbcd013baba02900b8979d43fe208a4a4f339f5fd"
    "6007e74cd82e037b800186422fc2da167c747ef045e5d18a5f5d4300f8e1a0291c";

inline PrivateKey key_from_hex(std::string_view hex) {
  auto bytes = hex_decode(hex);
  EXPECT_TRUE(bytes.has_value());
  auto key = PrivateKey::from_bytes(bytes.value_or(std::string(32, '\x01')));
  EXPECT_TRUE(key.has_value()) << key.error();
  return *key;
}

}  // namespace vey::vault::testing
