// The keystore file: every field read before and after the key derivation, with the scrypt cost
// capped so that one input takes microseconds, not seconds.
#include <cstdint>

#include "fuzz_input.h"
#include "vey/vault/keystore.h"

namespace {

const char* const kTemplate =
    R"({"address":"2c7536e3605d9c16a7a3d7b1898e529396a65c23","crypto":{"cipher":"aes-128-ctr",)"
    R"("cipherparams":{"iv":"22222222222222222222222222222222"},)"
    R"("ciphertext":"a0a7a8324c0f3cf5ed85c7cfc3c2928ec0ed9152187228310e070c871007318d","kdf":"scrypt",)"
    R"("kdfparams":{"dklen":32,"n":16,"p":1,"r":8,)"
    R"("salt":"1111111111111111111111111111111111111111111111111111111111111111"},)"
    R"("mac":"8c9a0e3c95b4222576122078b1c951625a25fed6d28273b031a17c606155939a"},)"
    R"("id":"33333333-3333-4333-b333-333333333333","version":3})";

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
  for (const char* passphrase : {"hunter22", ""}) {
    auto key = vey::vault::decrypt_keystore(document, passphrase);
    if (!key) vey::fuzz::print(key.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  if (auto document = vey::parse_json(input)) read(std::move(*document));

  const auto [place, text] = vey::fuzz::splice_of(input, kPlaces.size());
  vey::Json document = *vey::parse_json(kTemplate);
  vey::fuzz::put(document, kPlaces[place], vey::fuzz::value_of(text));
  read(std::move(document));
  return 0;
}
