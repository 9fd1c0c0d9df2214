// vey check end to end: every line in order, whatever the origin and the machine say, and
// always exit status 0.
#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/core/text.h"
#include "vey/testing/fake_origin.h"

namespace vey::testing {
namespace {

// Every check call targets the sandbox's games folder and a fixed platform, so the header lines
// are predictable.
class Check : public ::testing::Test, protected SigningSandbox {
 protected:
  FakeOrigin origin;

  // Extra flags go after the "check" subcommand.
  ProcessResult check(const std::string& host, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"--games", box.path("games").string(), "--platform", "linux-aarch64", "check"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vey(host, args);
  }
  // These are the four header lines. 0.6.1 is the client version the CLI reports about itself in
  // these tests.
  std::string head(std::size_t installs) const {
    return "vey launcher 0.6.1\nplatform    linux-aarch64\ngames       " + box.path("games").string() +
           "\ninstalls    " + std::to_string(installs) + "\n";
  }
};

TEST_F(Check, UnreachableOriginAndNothingOnTheMachine) {
  // Port 9 on loopback serves as an origin nothing answers on.
  auto r = check("http://127.0.0.1:9");
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.out.starts_with(head(0))) << r.out;
  // The transport texts are the HTTP library's own words (they carry a timing, so the two
  // requests may word them differently).
  std::vector<std::string> lines = split(r.out.substr(head(0).size()), '\n');
  // There are four lines plus the empty piece that split leaves after the final newline.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::string origin_label = "origin      ";
  const std::string client_label = "client      0.6.1 — could not ask: ";
  ASSERT_TRUE(lines[0].starts_with(origin_label)) << lines[0];
  EXPECT_GT(lines[0].size(), origin_label.size());
  EXPECT_NE(lines[0],
            origin_label + "http://127.0.0.1:9");  // the error stands in place of the origin
  ASSERT_TRUE(lines[1].starts_with(client_label)) << lines[1];
  EXPECT_GT(lines[1].size(), client_label.size());
  EXPECT_EQ(lines[2], "account     none — `vey account new` makes one (optional; games play anonymously)");
  EXPECT_EQ(lines[3],
            "signer      none — `vey pair` reaches the wallet in your browser, `vey account new` "
            "makes one here");
  EXPECT_EQ(lines[4], "");
}

TEST_F(Check, NewerClientAndTheSignerThatWouldSign) {
  // Two install markers for korvo make the installs count 2.
  for (const char* build : {"1", "2"}) {
    box.write(std::string("games/korvo/") + build + "/.vey-install.json",
              pretty_json({{"slug", "korvo"}, {"build", build}, {"files", Json::array()}}));
  }
  write_keystore();
  // 3*3600+1800 = 12600 seconds, which is 3.5 hours, shown as "3h left".
  write_pairing(origin.base(), unix_now() + 3 * 3600 + 1800);
  origin.on("GET", "/health", Reply::text("fine"));
  origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.10"}}}}));

  // The origin publishes 0.6.10, which is reported as newer than 0.6.1, with a download link under
  // the origin.
  const std::string middle = "origin      " + origin.base() + "\n" + "client      0.6.1 — 0.6.10 is published\n" +
                             "            " + origin.base() + "/download.html\n" + "account     " +
                             std::string(kKeyAddress) + "\n";
  // With a live pairing the signer line names the browser, while the account line still shows the
  // keystore.
  auto paired = check(origin.base());
  EXPECT_EQ(paired.status, 0);
  EXPECT_EQ(paired.out, head(2) + middle + "signer      browser-paired · " + std::string(kPairedAddress) +
                            " · in a browser, approved one message at a time · 3h left\n");

  // --local switches only the signer line to the keystore.
  auto local = check(origin.base(), {"--local"});
  EXPECT_EQ(local.status, 0);
  EXPECT_EQ(local.out, head(2) + middle + "signer      local · " + std::string(kKeyAddress) +
                           " · locked — a passphrase unlocks it\n");
}

// Non-JSON and a 404 both mean no client is published. 0.6.1-rc1 counts as behind 0.6.1, and equal
// versions read as current.
TEST_F(Check, ClientVersionStates) {
  struct Case {
    Reply launcher;
    std::string line;
  };
  const std::vector<Case> cases = {
      {Reply::html("<html>not json</html>"), "client      0.6.1 — this origin publishes no client\n"},
      {Reply::json({{"error", "gone"}}, 404), "client      0.6.1 — this origin publishes no client\n"},
      {Reply::json({{"client", {{"version", "0.6.1-rc1"}}}}), "client      0.6.1 — ahead of the origin's 0.6.1-rc1\n"},
      {Reply::json({{"client", {{"version", "0.6.1"}}}}), "client      0.6.1 — current\n"},
  };
  // Even a 500 from health counts as reachable, so the origin line shows the URL.
  origin.on("GET", "/health", Reply::empty(500));  // any answer means reachable
  for (const auto& [launcher, line] : cases) {
    // The route is re-registered for each case. The search requires the origin line, then the
    // case's client line, then "account     none".
    origin.on("GET", "/api/launcher", launcher);
    auto r = check(origin.base());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\norigin      " + origin.base() + "\n" + line + "account     none"), std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace vey::testing
