#include "vey/vault/secp_context.h"

#include <algorithm>
#include <array>

#include "vey/core/random.h"
#include "vey/vault/secret.h"

namespace vey::vault {

const secp256k1_context* secp_context() {
  static const secp256k1_context* const context = [] {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Blinding only hardens against side channels; without entropy the context still signs
    // correctly, so a failed draw is not an error.
    if (auto seed = random_bytes(32); seed && seed->size() == 32) {
      std::array<unsigned char, 32> bytes{};
      std::copy(seed->begin(), seed->end(), bytes.begin());
      if (secp256k1_context_randomize(ctx, bytes.data()) != 1) {
        // Left unblinded; signing is still correct.
      }
      wipe(bytes.data(), bytes.size());
      wipe(*seed);
    }
    return ctx;
  }();
  return context;
}

}  // namespace vey::vault
