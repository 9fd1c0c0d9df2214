#pragma once
// The one libsecp256k1 context of the process, randomised once for side-channel blinding. Shared
// by the account key and the hive's speaking key.
#include <secp256k1.h>

namespace vey::vault {

const secp256k1_context* secp_context();

}  // namespace vey::vault
