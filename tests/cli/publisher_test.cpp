// vey publisher end to end: unsigned, signed, mismatched and unreadable manifests.
#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/core/text.h"

namespace vey::testing {
namespace {

// Every run in this file is handed this origin through `--host` by the sandbox's vey runner.
constexpr const char* kOrigin = "https://origin.example";

// Each test gets a fresh sandbox from SigningSandbox, so keystores and manifests written in one
// test never reach another.
class Publisher : public ::testing::Test, protected SigningSandbox {
 protected:
  // The baseline is unsigned: it has neither publisher_address nor publisher_sig. Tests copy it
  // and add or change fields, so this copy stays untouched.
  Json manifest{{"manifest_version", 1},
                {"slug", "korvo"},
                {"name", "Korvo"},
                {"publisher", "Vey Games"},
                {"builds", Json::array()}};
  std::string file() const { return box.path("korvo.json").string(); }
  ProcessResult check(const Json& doc, std::vector<std::string> flags = {}) {
    box.write("korvo.json", pretty_json(doc));
    std::vector<std::string> args{"publisher", file()};
    args.insert(args.end(), flags.begin(), flags.end());
    return vey(kOrigin, args);
  }
};

TEST_F(Publisher, UnsignedAndTheStatement) {
  auto r = check(manifest);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "korvo            unsigned\n"
            "  the manifest names \"Vey Games\", and nothing proves it — no signature is offered\n");
  auto statement = check(manifest, {"--statement"});
  EXPECT_EQ(statement.status, 0);
  // The statement has no trailing newline, and it carries `repo:` and `source_required:true`
  // although the manifest sets neither, so those defaults are part of the text a signature covers.
  EXPECT_EQ(statement.out, "vey-manifest-v1\nslug:korvo\nname:Korvo\npublisher:Vey Games\nrepo:\nsource_required:true");
  EXPECT_EQ(vey(kOrigin, {"publisher"}).err, "vey: needs a title\n");
}

TEST_F(Publisher, SignedMismatchedAndUnreadable) {
  write_keystore();
  auto statement = check(manifest, {"--statement"}).out;
  // This needs write_keystore first. The passphrase arrives on standard input, and the text signed
  // is exactly the `--statement` output above.
  auto signed_by_us = vey(kOrigin, {"account", "sign", statement, "--local"}, std::string(kPassphrase) + "\n");
  ASSERT_EQ(signed_by_us.status, 0) << signed_by_us.err;
  // Only the first line of the sign output is kept as the signature.
  const std::string signature = signed_by_us.out.substr(0, signed_by_us.out.find('\n'));

  Json signed_manifest = manifest;
  // The address is stored lower-cased, yet the verdict below names kKeyAddress as given, so the
  // address is matched without regard to case.
  signed_manifest["publisher_address"] = to_lower_ascii(kKeyAddress);
  signed_manifest["publisher_sig"] = signature;
  auto good = check(signed_manifest);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "korvo            signed by " + std::string(kKeyAddress) + "\n");
  auto good_json = check(signed_manifest, {"--json"});
  EXPECT_EQ(parse_json(good_json.out).value(), (Json{{"broken", false},
                                                     {"publisher", "Vey Games"},
                                                     {"signed", true},
                                                     {"slug", "korvo"},
                                                     {"state", "signed by " + std::string(kKeyAddress)}}));

  // Changing the name changes the `name:` line of the statement, so the old signature no longer
  // fits and the run exits 1.
  Json renamed = signed_manifest;
  renamed["name"] = "Korvo Deluxe";
  auto mismatch = check(renamed);
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_TRUE(mismatch.out.starts_with("korvo            SIGNATURE MISMATCH — claims ")) << mismatch.out;

  // A signature with no address to check it against reads as broken and unsigned, not as a
  // mismatch.
  Json only_sig = manifest;
  only_sig["publisher_sig"] = signature;
  auto unreadable = check(only_sig, {"--json"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(parse_json(unreadable.out).value(),
            (Json{{"broken", true},
                  {"publisher", "Vey Games"},
                  {"signed", false},
                  {"slug", "korvo"},
                  {"state", "signature unreadable — carries publisher_sig but names no publisher_address"}}));
}

}  // namespace
}  // namespace vey::testing
