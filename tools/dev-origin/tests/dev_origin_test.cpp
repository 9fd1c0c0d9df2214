/*
 * Checks the dev origin both in process and as a built binary. Served makes a DevOrigin from a
 * directory and an optional https authority folder, binds it to learn its port, and runs serve on
 * a thread of its own. Its destructor stops and joins that thread, so each server lives exactly as
 * long as its scope. Tests lay out manifests in a Sandbox, then query them over HTTP or HTTPS with
 * an OriginClient or an httplib client, or run the binary and compare its exit status and standard
 * error.
 */
#include "dev_origin.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "vey/net/origin_client.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::devorigin {
namespace {

// The dev origin over a folder of its own, serving on a thread until the test ends.
class Served {
 public:
  explicit Served(std::filesystem::path dir, std::filesystem::path https_ca = {})
      : origin_(options_for(std::move(dir), std::move(https_ca))) {
    // bind runs before the serving thread starts, so port() and base() hold their values once the
    // constructor returns; the tests assert that the port is positive.
    port_ = origin_.bind();
    thread_ = std::thread([this] { origin_.serve(); });
  }
  ~Served() {
    // stop comes before join so that serve can return and the join can finish.
    origin_.stop();
    thread_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  // Static so the last test can build the same options for a DevOrigin it binds itself, without
  // serving.
  static Options options_for(std::filesystem::path dir, std::filesystem::path https_ca) {
    Options options;
    options.dir = std::move(dir);
    options.https_ca = std::move(https_ca);
    return options;
  }
  int port() const { return port_; }
  std::string base() const { return origin_.base(); }

 private:
  DevOrigin origin_;
  int port_ = -1;
  std::thread thread_;
};

TEST(DevOrigin, ManifestsWithOddSlugsCostOnlyThemselves) {
  testing::Sandbox box;
  box.write("manifests/a.json", R"({"slug": 5, "name": "not a slug"})");
  box.write("manifests/b.json", R"({"slug": " spaced ", "name": "Spaced"})");
  box.write("manifests/c.json", R"({"slug": "korvo", "name": "Korvo"})");
  Served served(box.root());
  ASSERT_GT(served.port(), 0);
  net::OriginClient client;
  struct Case {
    const char* slug;
    long status;
  };
  // a.json's slug is a number and b.json's is padded with spaces; b is still served under the
  // trimmed slug, c is unaffected, and an unknown slug gives 404.
  for (const Case& c : {Case{"spaced", 200}, Case{"korvo", 200}, Case{"nothing", 404}}) {
    auto reply = client.get_json(served.base() + "/api/launcher/manifest/" + c.slug);
    // A request that got no answer has no status and reads as 0, so it fails with the client's
    // message beside it.
    EXPECT_EQ(reply.status.value_or(0), c.status) << c.slug << ": " << reply.message;
  }
}

// The https mode's certificate, made at start, is for 127.0.0.1 and chains to the authority it
// was given; without one, the origin does not serve at all.
TEST(DevOrigin, HttpsWithACertificateTheAuthoritySigns) {
  testing::Sandbox box;
  box.write("site/manifests/k.json", R"({"slug": "k", "name": "K"})");
  const auto ca = box.path("ca");
  std::filesystem::create_directories(ca);
  const std::string make_ca =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
      "-subj /CN=test-authority -keyout " +
      (ca / "key.pem").string() + " -out " + (ca / "cert.pem").string() + " 2>/dev/null";
  ASSERT_EQ(std::system(make_ca.c_str()), 0);
  {
    // The inner scope stops and joins this server before the second origin is built.
    Served served(box.path("site"), ca);
    ASSERT_GT(served.port(), 0);
    EXPECT_EQ(served.base(), "https://127.0.0.1:" + std::to_string(served.port()));
    httplib::SSLClient trusting("127.0.0.1", served.port());
    trusting.set_ca_cert_path((ca / "cert.pem").c_str());
    trusting.enable_server_certificate_verification(true);
    auto reply = trusting.Get("/api/launcher/manifest/k");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    // The client's own roots do not hold the authority.
    net::OriginClient client;
    EXPECT_FALSE(client.get_json(served.base() + "/api/launcher/manifest/k").answered);
  }
  // The folder "nowhere" is never created, so bind refuses with -2 and https_error names the files
  // it lacks.
  DevOrigin without(Served::options_for(box.path("site"), box.path("nowhere")));
  EXPECT_EQ(without.bind(), -2);
  EXPECT_NE(without.https_error().find("holds no cert.pem and key.pem"), std::string::npos) << without.https_error();
}

TEST(DevOrigin, RefusesAPortThatIsNotANumber) {
  testing::Sandbox box;
  // Letters, trailing letters, a value above 65535 and a negative value must each exit with status
  // 2 and the same one-line message naming the rejected text.
  for (const char* port : {"abc", "80x", "70000", "-1"}) {
    testing::ProcessOptions options;
    options.args = {"--dir", box.root().string(), "--port", port};
    options.env = testing::isolated_env(box.root());
    auto r = testing::run_process(DEV_ORIGIN_BINARY, options);
    EXPECT_EQ(r.status, 2) << port << ": " << r.err;
    EXPECT_EQ(r.err, std::string("dev-origin: --port wants a number from 0 to 65535, not ") + port + "\n");
  }
}

}  // namespace
}  // namespace vey::devorigin
