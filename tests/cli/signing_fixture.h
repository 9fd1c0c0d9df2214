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
#include "vey/testing/light_keystore.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {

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
