/*
 * Fills an OpenSSL certificate store with trust anchors: the PEM bundle linked in as vey_ca_bundle
 * and, when SSL_CERT_FILE names a readable file, that file's certificates too.
 */
#include "relay_tls.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "vey/core/files.h"

extern const unsigned char vey_ca_bundle[];
extern const std::size_t vey_ca_bundle_size;

namespace vey::hive {

void add_pem_certificates(X509_STORE* store, std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::size_t at = 0;
  // Each BEGIN to END section is parsed on its own, so one bad certificate is skipped without
  // losing the rest. A BEGIN with no END stops the scan.
  while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string_view::npos) break;
    std::string_view section = pem.substr(at, end + kEnd.size() - at);
    // The cursor moves past END before parsing, so the continue after a failed BIO still makes
    // progress.
    at = end + kEnd.size();
    BIO* bio = BIO_new_mem_buf(section.data(), static_cast<int>(section.size()));
    if (bio == nullptr) continue;
    if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, cert);  // a duplicate is not an error worth reporting
      X509_free(cert);
    }
    BIO_free(bio);
  }
}

void add_relay_trust(X509_STORE* store) {
  add_pem_certificates(store, std::string_view(reinterpret_cast<const char*>(vey_ca_bundle), vey_ca_bundle_size));
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    // A file over 16 MiB, or one that cannot be read, adds nothing and raises no error.
    if (auto pem = read_file(file, 16 * 1024 * 1024)) add_pem_certificates(store, *pem);
  }
}

}  // namespace vey::hive
