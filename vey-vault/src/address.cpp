/*
 * Derives Ethereum addresses from a public key and renders them as EIP-55 text. address_bytes
 * hashes the key. eip55_address hex-encodes those bytes and passes them to checksummed, which sets
 * each letter's case from a second Keccak-256 over the lower-case digits. eip55_from_hex joins
 * that last step directly from typed text.
 */
#include "vey/vault/address.h"

#include <algorithm>
#include <cctype>

#include "keccak.h"
#include "vey/core/text.h"

namespace vey::vault {
namespace {

std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Each letter is upper case when the matching nibble of Keccak-256 over the lower-case text is
// 8 or more.
std::string checksummed(const std::string& lower40) {
  // Hex digit i reads nibble i of the hash: even i takes the high nibble of hash[i / 2], odd i the
  // low one. For i = 5 that is the low nibble of hash[2]. Digits 0-9 pass through toupper
  // unchanged.
  Digest32 hash = keccak256(lower40);
  std::string out = "0x";
  for (std::size_t i = 0; i < lower40.size(); ++i) {
    unsigned nibble = (i % 2 == 0) ? (hash[i / 2] >> 4) : (hash[i / 2] & 0x0F);
    char c = lower40[i];
    out.push_back(nibble >= 8 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
  }
  return out;
}

}  // namespace

AddressBytes address_bytes(const PublicKey& public_key) {
  Digest32 hash = keccak256(as_text(public_key.data(), public_key.size()));
  AddressBytes out{};
  // Keeps bytes 12 to 31 of the 32-byte hash.
  std::copy(hash.end() - 20, hash.end(), out.begin());
  return out;
}

std::string eip55_address(const PublicKey& public_key) {
  return eip55_address(address_bytes(public_key));
}

std::string eip55_address(const AddressBytes& address) {
  return checksummed(hex_encode(as_text(address.data(), address.size())));
}

Result<std::string> eip55_from_hex(std::string_view hex40) {
  if (hex40.size() != 40 ||
      !std::ranges::all_of(hex40, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return fail("an address is 40 hex digits");
  }
  // The checksum hash is taken over lower-case text, so "ABC…" and "abc…" give the same result.
  return checksummed(to_lower_ascii(hex40));
}

}  // namespace vey::vault
