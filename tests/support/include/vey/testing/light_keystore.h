#pragma once
// One keystore for every test that unlocks an account: web3's documented test key under the
// passphrase "hunter22", with a cheap scrypt cost (n = 16) so unlocking takes no time. Other
// tools' files carry other costs, and they are accepted.
#include <string_view>

namespace vey::testing {

inline constexpr std::string_view kLightKeystore =
    R"({"address":"2c7536e3605d9c16a7a3d7b1898e529396a65c23","crypto":{"cipher":"aes-128-ctr",)"
    R"("cipherparams":{"iv":"22222222222222222222222222222222"},)"
    R"("ciphertext":"a0a7a8324c0f3cf5ed85c7cfc3c2928ec0ed9152187228310e070c871007318d","kdf":"scrypt",)"
    R"("kdfparams":{"dklen":32,"n":16,"p":1,"r":8,)"
    R"("salt":"1111111111111111111111111111111111111111111111111111111111111111"},)"
    R"("mac":"8c9a0e3c95b4222576122078b1c951625a25fed6d28273b031a17c606155939a"},)"
    R"("id":"33333333-3333-4333-b333-333333333333","version":3})";
inline constexpr std::string_view kKeyAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";
inline constexpr std::string_view kPassphrase = "hunter22";

}  // namespace vey::testing
