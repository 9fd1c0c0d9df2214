// vey pair, pair show and pair forget end to end against the fake origin.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/testing/fake_origin.h"

namespace vey::testing {
namespace {

// SigningSandbox supplies the sandbox, the vey runner and the pairing helpers. The fake origin
// answers only the signer endpoints each test registers.
class Pair : public ::testing::Test, protected SigningSandbox {
 protected:
  FakeOrigin origin;

  // The text printed before polling starts. `shown_code` is the code as displayed, so "ABCD2345"
  // from the origin is passed as "ABCD-2345", while "XY" is passed unchanged.
  std::string instructions(const std::string& shown_code) const {
    return "open this in the browser your wallet lives in:\n"
           "    " +
           origin.base() +
           "/pair.html\n"
           "and TYPE the code:\n"
           "    " +
           shown_code +
           "\n"
           "\n"
           "  nobody legitimate will ever send you one of these to enter.\n"
           "  waiting …\n";
  }
};

TEST_F(Pair, ClaimShowAndForget) {
  origin.on("POST", "/api/signer/start", Reply::json({{"code", "ABCD2345"}, {"secret", "s+cret"}}));
  // 2h 5m 40s ahead, so `pair show` later reads "2h 5m left": the seconds are dropped and a few
  // seconds may pass in between.
  const std::int64_t expires = unix_now() + 2 * 3600 + 5 * 60 + 40;
  // The first poll answers waiting and the second answers paired, so the test passes only if vey
  // keeps polling after a waiting reply.
  origin.on_sequence("GET", "/api/signer/ABCD2345",
                     {Reply::json({{"state", "waiting"}}),
                      Reply::json({{"state", "paired"}, {"address", kPairedAddress}, {"expires_at", expires}})});

  // The host is given with a trailing slash, yet the stored host is origin.base() without it.
  auto paired = vey(origin.base() + "/", {"pair"});
  ASSERT_EQ(paired.status, 0) << paired.err;
  EXPECT_EQ(paired.out, instructions("ABCD-2345") + ".\n" + "paired with " + std::string(kPairedAddress) +
                            "\n"
                            "  `vey account sign` now asks that browser, and nothing that can sign is kept here.\n"
                            "  it approves one message at a time; `vey pair forget` ends it.\n");
  EXPECT_EQ(paired.err, "");
  // The poll carries the secret that the start reply handed out.
  EXPECT_EQ(origin.requests().back().param("secret"), "s+cret");

  struct stat st {};
  ASSERT_EQ(::stat(pairing_file().c_str(), &st), 0);
  // Only the owner may read or write the pairing file, which holds the secret.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(box.read("config/vey/pairing.json"), pretty_json({{"address", kPairedAddress},
                                                              {"code", "ABCD2345"},
                                                              {"expires", expires},
                                                              {"host", origin.base()},
                                                              {"secret", "s+cret"}}));

  // `show` is given the host without a slash and reads the same record.
  auto shown = vey(origin.base(), {"pair", "show"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, std::string(kPairedAddress) + "  (" + origin.base() + ")\n" +
                           "  code ABCD-2345 · 2h 5m left\n"
                           "  every signature is still approved in the browser, one at a time\n");

  auto json = vey(origin.base(), {"pair", "show", "--json"});
  EXPECT_EQ(json.status, 0);
  Json doc = parse_json(json.out).value();
  // The secret is absent both as a key and anywhere in the raw text.
  EXPECT_FALSE(doc.contains("secret"));
  EXPECT_EQ(json.out.find("s+cret"), std::string::npos);
  // 7500 is 2h 5m in seconds. The record expires 7540 seconds after it was made, which leaves 40
  // seconds for the test to run.
  EXPECT_GT(doc["seconds_left"].get<std::int64_t>(), 7500);
  // seconds_left depends on the clock, so it is removed before the rest is compared exactly.
  doc.erase("seconds_left");
  EXPECT_EQ(doc,
            (Json{{"address", kPairedAddress}, {"code", "ABCD2345"}, {"expires", expires}, {"host", origin.base()}}));

  // Forgets twice: the first run removes the record, the second finds nothing, and both exit 0.
  for (const char* expected :
       {"forgotten — this machine reaches no browser wallet now\n", "there was no pairing to forget\n"}) {
    auto forgot = vey(origin.base(), {"pair", "forget"});
    EXPECT_EQ(forgot.status, 0);
    EXPECT_EQ(forgot.out, expected);
  }
  auto none = vey(origin.base(), {"pair", "show"});
  // Status 3 means no usable pairing; the later tests get it for an expired or damaged record too.
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.out,
            "no browser pairing on this machine.\n  `vey pair` starts one; `vey account new` is the other door.\n");
}

TEST_F(Pair, JsonPrintsTheWholeRecordAndANewPairingReplacesTheOld) {
  // An existing record for another host, which the new pairing must replace whole.
  write_pairing("https://old.example", 0);
  origin.on("POST", "/api/signer/start", Reply::json({{"code", "XY"}, {"secret", "sec"}}));
  // The paired reply has no expires_at, so the stored record gets expires 0.
  origin.on("GET", "/api/signer/XY", Reply::json({{"state", "paired"}, {"address", "0xabc"}}));
  auto r = vey(origin.base(), {"pair", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json =
      pretty_json({{"address", "0xabc"}, {"code", "XY"}, {"expires", 0}, {"host", origin.base()}, {"secret", "sec"}});
  // The first poll already says paired, so the instructions are followed by a bare newline. In the
  // first test, the one waiting reply gave a '.' there instead.
  EXPECT_TRUE(r.out.starts_with(instructions("XY") + "\npaired with 0xabc\n")) << r.out;
  // With --json, the full record, secret included, follows the usual text and matches the saved
  // file.
  EXPECT_TRUE(r.out.ends_with("`vey pair forget` ends it.\n" + json + "\n")) << r.out;
  EXPECT_EQ(box.read("config/vey/pairing.json"), json);

  // No expiry never lapses for the signer, yet `pair show` calls it expired.
  auto shown = vey(origin.base(), {"pair", "show"});
  EXPECT_EQ(shown.status, 3);
  EXPECT_EQ(shown.out, "0xabc  (" + origin.base() + ")\n  EXPIRED — `vey pair` claims a fresh code\n");
  auto shown_json = vey(origin.base(), {"pair", "show", "--json"});
  EXPECT_EQ(shown_json.status, 3);
  // An expired pairing reports zero seconds left, not a negative number.
  EXPECT_EQ(parse_json(shown_json.out).value()["seconds_left"], 0);
}

TEST_F(Pair, FailuresLeaveTheOldPairingInPlace) {
  write_pairing("https://old.example", unix_now() + 3600);
  const std::string before = box.read("config/vey/pairing.json");
  struct Case {
    Reply start;
    Reply poll;
    std::string err;
  };
  // Each case fails at a different step: the origin refuses the start with its own error text, the
  // start reply lacks the secret, the poll is answered 404, or the paired reply names no address.
  const std::vector<Case> cases = {
      {Reply::json({{"error", "pairing is closed"}}, 503), Reply::empty(500), "vey: pairing is closed\n"},
      {Reply::json({{"code", "ABCD2345"}}), Reply::empty(500),
       "vey: the origin started a pairing with no code or no secret\n"},
      {Reply::json({{"code", "ABCD2345"}, {"secret", "s"}}), Reply::json({{"error", "gone"}}, 404),
       "vey: the code expired before a browser claimed it — start a fresh one\n"},
      {Reply::json({{"code", "ABCD2345"}, {"secret", "s"}}), Reply::json({{"state", "paired"}}),
       "vey: the origin says paired and names no address\n"},
  };
  for (const Case& c : cases) {
    origin.on("POST", "/api/signer/start", c.start);
    origin.on("GET", "/api/signer/ABCD2345", c.poll);
    auto r = vey(origin.base(), {"pair"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // After all four failures the file is byte for byte the one written before.
  EXPECT_EQ(box.read("config/vey/pairing.json"), before);

  // Nothing listens at this address, so the start request itself fails. The message names the
  // host, and nothing goes to standard output.
  auto unreached = vey("http://127.0.0.1:9", {"pair"});
  EXPECT_EQ(unreached.status, 1);
  EXPECT_TRUE(unreached.err.starts_with("vey: could not reach http://127.0.0.1:9 to start a pairing — "))
      << unreached.err;
  EXPECT_EQ(unreached.out, "");
}

TEST_F(Pair, DamagedFileAndUnknownWord) {
  // The empty secret makes the record unusable, so show treats it as no pairing.
  box.write("config/vey/pairing.json", R"({"host":"h","code":"C","secret":"","address":"A"})");
  auto shown = vey(origin.base(), {"pair", "show"});
  EXPECT_EQ(shown.status, 3);
  EXPECT_TRUE(shown.out.starts_with("no browser pairing on this machine.\n"));

  // An unknown word after pair fails with status 1, and the message lists the three valid forms.
  auto r = vey(origin.base(), {"pair", "frob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vey: unknown pair command \"frob\" — try `vey pair`, `vey pair show` or `vey pair forget`\n");
}

}  // namespace
}  // namespace vey::testing
