// The keystore file: every field read before and after the key derivation, with the scrypt cost
// capped so that one input takes microseconds, not seconds.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/testing/light_keystore.h"
#include "vey/vault/keystore.h"

namespace {

using vey::testing::kLightKeystore;

const std::vector<std::vector<std::string>> kPlaces = {
    {"version"},
    {"crypto"},
    {"crypto", "cipher"},
    {"crypto", "kdf"},
    {"crypto", "kdfparams"},
    {"crypto", "kdfparams", "salt"},
    {"crypto", "kdfparams", "n"},
    {"crypto", "cipherparams", "iv"},
    {"crypto", "ciphertext"},
    {"crypto", "mac"},
    {"address"},
    {"Crypto"},
};

// n, r and p as the derivation would see them, held down to a cheap cost.
void cap_cost(vey::Json& document) {
  if (!document.is_object()) return;
  for (const char* section : {"crypto", "Crypto"}) {
    if (!document.contains(section) || !document[section].is_object()) continue;
    vey::Json& crypto = document[section];
    if (!crypto.contains("kdfparams") || !crypto["kdfparams"].is_object()) continue;
    vey::Json& params = crypto["kdfparams"];
    for (auto [name, most] : {std::pair{"n", 64u}, std::pair{"r", 8u}, std::pair{"p", 1u}}) {
      if (params.contains(name) && params[name].is_number_unsigned() && params[name].get<std::uint64_t>() > most) {
        params[name] = most;
      }
    }
  }
}

void read(vey::Json document) {
  cap_cost(document);
  for (std::string_view passphrase : {vey::testing::kPassphrase, std::string_view()}) {
    auto key = vey::vault::decrypt_keystore(document, passphrase);
    if (!key) vey::fuzz::print(key.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  if (auto document = vey::parse_json(input)) read(std::move(*document));

  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json document = *vey::parse_json(kLightKeystore);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read(std::move(document));
  return 0;
}
