#pragma once
// The result of every signer, local or browser-paired.
#include <string>

#include "vey/core/json_text.h"

namespace vey::vault {

inline constexpr const char* kBackendLocal = "local";
inline constexpr const char* kBackendBrowserPaired = "browser-paired";

struct SignedMessage {
  std::string address;    // EIP-55 address of the signing key
  std::string backend;    // "local" or "browser-paired"
  std::string signature;  // "0x" and 130 lower-case hex digits: r ‖ s ‖ v, v = 27 or 28

  // {"address", "backend", "signature"}; nlohmann keeps the members sorted.
  Json to_json() const;
};

}  // namespace vey::vault
