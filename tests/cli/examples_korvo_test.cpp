// The bundled example title must stay installable: every file its depots list exists in the
// checkout with the size and SHA-256 the depot states, and the manifest's depot links resolve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vey/core/json_text.h"
#include "vey/vault/sha256.h"

namespace vey::testing {
namespace {
namespace fs = std::filesystem;

// Checks that the committed korvo example still installs. For builds 1 and 2, each file the depot
// lists must exist with the stated byte count and SHA-256, and must have the owner execute bit
// where marked. Each native build in both manifests must link to a depot file that exists under
// kExamples, the examples tree in the source checkout.
const fs::path kExamples = fs::path(VEY_SOURCE_DIR) / "examples";

// A file that cannot be opened comes back as an empty string rather than an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using vault::sha256_hex;

TEST(ExampleKorvo, DepotsMatchTheirFiles) {
  for (const char* build : {"1", "2"}) {
    SCOPED_TRACE(build);
    Json depot = Json::parse(read(kExamples / "korvo" / ("depot-" + std::string(build) + ".json")));
    EXPECT_EQ(depot["root"], "${origin}/korvo/files/" + std::string(build));
    ASSERT_TRUE(depot["files"].is_array());
    for (const Json& f : depot["files"]) {
      const fs::path p = kExamples / "korvo/files" / build / f["path"].get<std::string>();
      const std::string content = read(p);
      EXPECT_EQ(content.size(), f["bytes"].get<std::size_t>()) << p;
      EXPECT_EQ(sha256_hex(content), f["sha256"].get<std::string>()) << p;
      if (f.value("executable", false)) {
        EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
      }
    }
  }
}

TEST(ExampleKorvo, ManifestsPointAtThem) {
  for (const fs::path& manifest : {kExamples / "manifests/korvo.json", kExamples / "korvo/manifest-1.json"}) {
    Json m = Json::parse(read(manifest));
    EXPECT_EQ(m["slug"], "korvo");
    for (const Json& b : m["builds"]) {
      if (b.value("kind", "") != "native") continue;
      const std::string link = b["depot"];
      // Depot links are absolute from the examples root, so the leading slash is dropped before
      // joining them to kExamples.
      ASSERT_TRUE(link.starts_with("/")) << link;
      EXPECT_TRUE(fs::is_regular_file(kExamples / link.substr(1))) << link;
    }
  }
}

}  // namespace
}  // namespace vey::testing
