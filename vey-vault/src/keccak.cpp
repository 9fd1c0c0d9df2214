#include "keccak.h"

#include <cryptopp/keccak.h>

namespace vey::vault {

Digest32 keccak256(std::string_view bytes) {
  CryptoPP::Keccak_256 hash;
  hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  Digest32 out{};
  hash.Final(out.data());
  return out;
}

}  // namespace vey::vault
