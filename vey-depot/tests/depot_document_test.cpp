/*
 * Tests load_depot_json, which reads a depot document from a url or a file path. It accepts bodies
 * larger than the cap load_json keeps, names the depot in its errors, and keeps integers too large
 * for 64 bits as written so the digest covers them.
 */
#include "vey/depot/depot_document.h"

#include <gtest/gtest.h>

#include "vey/depot/depot_digest.h"
#include "vey/depot/manifest.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {
using testing::FakeOrigin;
using testing::Reply;

// A depot of `files` entries, about 150 bytes each: 70,000 of them pass the 8 MiB that manifests
// are held to, as a real depot of that many files does.
std::string depot_text(std::size_t files) {
  // The depot is built by hand as text, so the size check below sees the exact bytes that are
  // served and stored.
  std::string text = R"({"root":"https://cdn.example/k","launch":{"exec":"f0"},"files":[)";
  for (std::size_t i = 0; i < files; ++i) {
    if (i > 0) text += ',';
    text += R"({"path":"data/file-)" + std::to_string(i) + R"(.pak","sha256":")" + std::string(64, 'a') +
            R"(","bytes":)" + std::to_string(i) + "}";
  }
  return text + "]}";
}

TEST(DepotDocument, LargeDepotsPassTheManifestCapFetchedOrFromDisk) {
  const std::string text = depot_text(70'000);
  // This checks the premise of the test: if the text fitted under net::kBodyCap, the loads below
  // would prove nothing about the larger depot cap.
  ASSERT_GT(text.size(), net::kBodyCap);
  FakeOrigin origin;
  origin.on("GET", "/big.json", Reply::text(text, 200, "application/json"));
  testing::Sandbox box;
  const auto file = box.write("big.json", text);
  net::OriginClient client;

  auto fetched = load_depot_json(origin.base() + "/big.json", client);
  ASSERT_TRUE(fetched) << fetched.error();
  auto read = load_depot_json(file.string(), client);
  ASSERT_TRUE(read) << read.error();
  // The fetched and read copies must digest the same, showing that the source does not change the
  // parsed document.
  EXPECT_EQ(depot_digest(*fetched), depot_digest(*read));
  EXPECT_EQ((*read)["files"].size(), 70'000u);

  // Manifests and the rest keep the ordinary cap.
  EXPECT_FALSE(load_json(origin.base() + "/big.json", client));
  EXPECT_FALSE(load_json(file.string(), client));
}

TEST(DepotDocument, ErrorsNameTheDepot) {
  FakeOrigin origin;
  origin.on("GET", "/page.json", Reply::html("<html>"));
  origin.on("GET", "/gone.json", Reply::text("gone", 410));
  testing::Sandbox box;
  const auto file = box.write("bad.json", "{\"files\":");
  net::OriginClient client;
  struct Case {
    std::string location;
    std::string error;  // its beginning
  };
  // These are prefixes only. An HTML reply or a truncated file is reported as not JSON with the
  // location named. A 410 reports the status, and a missing file gives its path. Port 1 on
  // loopback is expected to refuse the connection.
  const Case cases[] = {
      {origin.base() + "/page.json", "the depot at " + origin.base() + "/page.json is not JSON: "},
      {origin.base() + "/gone.json", "the origin answered 410"},
      {file.string(), "the depot at " + file.string() + " is not JSON: "},
      {box.path("missing.json").string(), box.path("missing.json").string() + ": "},
      {"http://127.0.0.1:1/d.json", "could not reach http://127.0.0.1:1/d.json — "},
  };
  for (const auto& [location, error] : cases) {
    auto got = load_depot_json(location, client);
    ASSERT_FALSE(got) << location;
    EXPECT_TRUE(got.error().starts_with(error)) << got.error();
  }
}

TEST(DepotDocument, IntegersPastSixtyFourBitsAreDigestedAsWritten) {
  testing::Sandbox box;
  net::OriginClient client;
  const auto file = box.write("d.json", R"({"a":123456789012345678901234567890,"b":-99999999999999999999})");
  auto document = load_depot_json(file.string(), client);
  ASSERT_TRUE(document) << document.error();
  // The canonical text reproduces both big integers digit for digit, the negative one included.
  EXPECT_EQ(canonical_json(*document).value_or(""),
            R"({"a":123456789012345678901234567890,"b":-99999999999999999999})");
  EXPECT_TRUE(depot_digest(*document));
  // A float is still refused, whatever its size.
  const auto floats = box.write("f.json", R"({"a":1.0e30})");
  // 1.0e30 counts as a float because of how it is written, not because of its size, and the error
  // prints it as 1e+30.
  EXPECT_EQ(depot_digest(*load_depot_json(floats.string(), client)).error(),
            "depot field a is a float (1e+30); the digest accepts integers and strings only");
}

}  // namespace
}  // namespace vey::depot
