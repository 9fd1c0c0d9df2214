#pragma once
// Trust for relay connections: the built-in roots plus every certificate in SSL_CERT_FILE.
#include <openssl/ssl.h>

#include <string_view>

namespace vey::hive {

// Adds each PEM certificate in `pem` to the store; sections that do not parse add nothing.
void add_pem_certificates(X509_STORE* store, std::string_view pem);

// The built-in roots, then SSL_CERT_FILE's certificates when that file can be read.
void add_relay_trust(X509_STORE* store);

}  // namespace vey::hive
