// TLS servers are checked against the built-in roots only: a certificate the system or the
// environment would trust changes nothing.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "vey/net/origin_client.h"
#include "vey/testing/sandbox.h"

extern const unsigned char vey_ca_bundle[];
extern const std::size_t vey_ca_bundle_size;

namespace vey::net {
namespace {

TEST(Tls, TheBuiltInRootsAreInTheBinary) {
  std::string_view pem(reinterpret_cast<const char*>(vey_ca_bundle), vey_ca_bundle_size);
  std::size_t certificates = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++certificates;
  }
  EXPECT_GT(certificates, 100u);
  EXPECT_EQ(vey_ca_bundle[vey_ca_bundle_size], 0);
}

struct SelfSigned {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

// A certificate for 127.0.0.1 that signs itself, valid for a day.
SelfSigned make_self_signed() {
  SelfSigned s;
  s.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  s.cert.reset(X509_new());
  X509* c = s.cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_gmtime_adj(X509_getm_notBefore(c), -60);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(c, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(c, san, -1);
  X509_EXTENSION_free(san);
  X509_set_pubkey(c, s.key.get());
  X509_sign(c, s.key.get(), EVP_sha256());
  return s;
}

TEST(Tls, OnlyTheBuiltInRootsAreTrusted) {
  SelfSigned self = make_self_signed();
  ASSERT_TRUE(self.key && self.cert);
  testing::Sandbox box;
  auto pem = box.path("self.pem");
  {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(pem.c_str(), "w"), std::fclose);
    ASSERT_TRUE(f);
    PEM_write_X509(f.get(), self.cert.get());
  }

  httplib::SSLServer server(self.cert.get(), self.key.get());
  server.Get("/api/launcher",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // What OpenSSL would read if the client fell back to the system's defaults.
  ::setenv("SSL_CERT_FILE", pem.c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", pem.c_str(), 1);
  OriginReply reply;
  {
    OriginClient client(Environment::fixed({}));
    reply = client.get_json("https://127.0.0.1:" + std::to_string(port) + "/api/launcher");
  }
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("CURL_CA_BUNDLE");
  server.stop();
  thread.join();

  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.answered);
  EXPECT_FALSE(reply.status);
  EXPECT_NE(reply.message.find("certificate"), std::string::npos) << reply.message;
}

}  // namespace
}  // namespace vey::net
