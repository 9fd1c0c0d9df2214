#pragma once
// Hex as the keystore and signatures carry it, with their own error words.
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

// Decodes pairs of hex digits (either case). Odd length: "odd-length hex"; a bad pair:
// "invalid digit found in string".
Result<std::string> decode_hex_pairs(std::string_view hex);

// The same after removing one leading "0x".
Result<std::string> decode_hex_field(std::string_view hex);

}  // namespace vey::vault
