#include "dev_origin.h"

#include <gtest/gtest.h>

#include <thread>

#include "vey/net/origin_client.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::devorigin {
namespace {

// The dev origin over a folder of its own, serving on a thread until the test ends.
class Served {
 public:
  explicit Served(std::filesystem::path dir) : origin_(options_for(std::move(dir))) {
    port_ = origin_.bind();
    thread_ = std::thread([this] { origin_.serve(); });
  }
  ~Served() {
    origin_.stop();
    thread_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  static Options options_for(std::filesystem::path dir) {
    Options options;
    options.dir = std::move(dir);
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
  for (const Case& c : {Case{"spaced", 200}, Case{"korvo", 200}, Case{"nothing", 404}}) {
    auto reply = client.get_json(served.base() + "/api/launcher/manifest/" + c.slug);
    EXPECT_EQ(reply.status.value_or(0), c.status) << c.slug << ": " << reply.message;
  }
}

TEST(DevOrigin, RefusesAPortThatIsNotANumber) {
  testing::Sandbox box;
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
