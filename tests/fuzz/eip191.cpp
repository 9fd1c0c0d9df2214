// EIP-191 recovery input: a signature text as a game or a page hands it over, and the message it
// claims to sign. Recovery either names an address or says what is wrong, and what our own key
// signs recovers to our own address.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/private_key.h"

namespace {

using vey::fuzz::check;

const vey::vault::PrivateKey& our_key() {
  static const vey::vault::PrivateKey key = *vey::vault::PrivateKey::from_bytes(std::string(32, '\x01'));
  return key;
}

// Worked out once: two Keccak runs an input otherwise, a quarter of the target's time.
const std::string& our_address() {
  static const std::string address = our_key().address();
  return address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey::vault;
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // The signature text up to the first line feed, the message after it.
  const std::size_t cut = input.find('\n');
  const std::string_view signature = input.substr(0, cut);
  const std::string_view message = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  auto signer = recover_signer(message, signature);
  if (signer) {
    check(signer->size() == 42 && signer->starts_with("0x"));
  } else {
    vey::fuzz::print(signer.error());
  }

  auto ours = personal_sign(our_key(), message);
  check(ours.has_value());
  auto back = recover_signer(message, *ours);
  check(back && *back == our_address());
  return 0;
}
