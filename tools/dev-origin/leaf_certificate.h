#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

#include "vey/core/result.h"

namespace vey::devorigin {

struct Leaf {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

// A certificate for 127.0.0.1, valid for a day, signed by the authority in `ca_dir` (its cert.pem
// and key.pem).
Result<Leaf> make_leaf_certificate(const std::filesystem::path& ca_dir);

}  // namespace vey::devorigin
