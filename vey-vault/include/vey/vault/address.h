#pragma once
// Ethereum addresses: the last 20 bytes of Keccak-256 over the uncompressed public key, shown in
// EIP-55 mixed case with "0x".
#include <array>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

// X ‖ Y, each 32 bytes big-endian, without the 0x04 prefix byte.
using PublicKey = std::array<unsigned char, 64>;
using AddressBytes = std::array<unsigned char, 20>;

AddressBytes address_bytes(const PublicKey& public_key);

// "0x" and 40 hex digits in EIP-55 mixed case.
std::string eip55_address(const PublicKey& public_key);
std::string eip55_address(const AddressBytes& address);

// The EIP-55 text of 40 hex digits in any case (no prefix); the input must be 40 hex digits.
Result<std::string> eip55_from_hex(std::string_view hex40);

}  // namespace vey::vault
