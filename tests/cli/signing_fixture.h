#pragma once
// Shared by the end-to-end tests of pairing, signing, proving and sign-in: a sandboxed `vey`, a
// keystore that opens quickly, and a pairing file written as `vey pair` would leave it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/clock.h"
#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {

// web3's documented test key under the passphrase "hunter22", with a cheap scrypt cost (n = 16)
// so unlocking takes no time. Other tools' files carry other costs, and they are accepted.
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
inline constexpr std::string_view kPairedAddress = "0x00000000000000000000000000000000000bEEF1";

using vey::unix_now;

class SigningSandbox {
 public:
  Sandbox box;

  std::filesystem::path keystore() const { return box.path("config/vey/keystore.json"); }
  std::filesystem::path pairing_file() const { return box.path("config/vey/pairing.json"); }

  void write_keystore() const { box.write("config/vey/keystore.json", kLightKeystore); }
  void write_pairing(const std::string& host, std::int64_t expires) const {
    Json record{{"address", kPairedAddress},
                {"code", "ABCD2345"},
                {"expires", expires},
                {"host", host},
                {"secret", "pairing-secret"}};
    box.write("config/vey/pairing.json", pretty_json(record));
  }

  // `vey --host {origin} args…` with standard input `input`.
  ProcessResult vey(const std::string& origin, std::vector<std::string> args, std::string input = {}) const {
    args.insert(args.begin(), {"--host", origin});
    return run_process(
        vey_binary(), {.args = std::move(args), .env = isolated_env(box.root()), .input = std::move(input), .cwd = {}});
  }
};

}  // namespace vey::testing
