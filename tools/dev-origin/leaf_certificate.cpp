// The https mode's certificate: made at start for 127.0.0.1 and signed by a certificate
// authority the build made (VEY_TRUST_DEV_CA), so only a build that embeds that authority's
// certificate trusts it.
#include "leaf_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace vey::devorigin {
namespace {

// Deleter turns a C free function into a unique_ptr deleter, so the authority's certificate and
// key are released on every early return below.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
// CloseFile closes the two PEM files whenever make_leaf_certificate returns, whether it succeeds
// or fails.
struct CloseFile {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, CloseFile>;

// Builds the extension from OpenSSL's text form with the authority set as issuer in the context,
// appends it after any existing extensions (position -1) and frees its own handle; gives false
// when the text does not parse or the add fails.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

Result<Leaf> make_leaf_certificate(const std::filesystem::path& ca_dir) {
  const auto cert_path = ca_dir / "cert.pem";
  const auto key_path = ca_dir / "key.pem";
  File cert_file(std::fopen(cert_path.c_str(), "r"));
  File key_file(std::fopen(key_path.c_str(), "r"));
  if (!cert_file || !key_file) return fail(ca_dir.string() + " holds no cert.pem and key.pem");
  std::unique_ptr<X509, Deleter<X509, X509_free>> ca(PEM_read_X509(cert_file.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> ca_key(
      PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  if (!ca || !ca_key) return fail(ca_dir.string() + ": the authority's certificate or key does not read");

  Leaf leaf;
  leaf.key.reset(EVP_EC_gen("P-256"));
  leaf.cert.reset(X509_new());
  X509* c = leaf.cert.get();
  if (!leaf.key || c == nullptr) return fail("could not make a key");
  // Version value 2 is X.509 v3, which the extensions added below need.
  X509_set_version(c, 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail("no randomness for a serial number");
  // Clearing the top bit keeps the 128-bit serial positive when it is read as a DER integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
  BN_free(bn);
  // The certificate is valid from one hour before now until 24 hours after now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, leaf.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer name is the authority's subject, so a verifier can chain this leaf to that
  // authority.
  X509_set_issuer_name(c, X509_get_subject_name(ca.get()));
  if (!add_extension(c, ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(c, ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !add_extension(c, ca.get(), NID_ext_key_usage, "serverAuth")) {
    return fail("could not add the certificate's extensions");
  }
  // Signing comes last because the signature covers every field set above; X509_sign gives 0 on
  // failure.
  if (X509_sign(c, ca_key.get(), EVP_sha256()) == 0) return fail("could not sign the certificate");
  return leaf;
}

}  // namespace vey::devorigin
