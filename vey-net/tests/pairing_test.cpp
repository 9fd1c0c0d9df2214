#include "vey/net/pairing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "vey/net/ask_browser.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::net {
namespace {

using testing::FakeOrigin;
using testing::Reply;
using testing::Sandbox;
using namespace std::chrono_literals;

// Time that moves only when a loop sleeps, so the waiting loops run at full speed.
class FakeClock final : public PollClock {
 public:
  static constexpr std::int64_t kStart = 1'700'000'000;
  std::int64_t unix_seconds() const override {
    return kStart + std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count();
  }
  Instant monotonic() const override { return Instant{} + elapsed_; }
  void sleep(std::chrono::milliseconds d) override {
    elapsed_ += d;
    sleeps.push_back(d);
  }
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::chrono::milliseconds elapsed_{0};
};

std::string unreachable_base() {
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

Pairing sample_pairing(std::string host, std::uint64_t expires = 0) {
  return Pairing{std::move(host), "ABCD2345", "s3cr+t/=", "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", expires};
}

// ---- the state file ----

TEST(PairingFile, SavedPrivatelyWithSortedMembersAndReadBack) {
  Sandbox box;
  const auto path = box.path("config/vey/deep/pairing.json");
  Pairing written = sample_pairing("https://origin.example", 1'800'000'000);
  ASSERT_TRUE(save_pairing(path, written));

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(box.read("config/vey/deep/pairing.json"),
            "{\n  \"address\": \"0x2c7536E3605D9C16a7a3D7b1898e529396a65c23\",\n  \"code\": \"ABCD2345\",\n"
            "  \"expires\": 1800000000,\n  \"host\": \"https://origin.example\",\n  \"secret\": \"s3cr+t/=\"\n}");

  auto read = read_pairing(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->to_json(), written.to_json());

  // Replacing keeps it private: no temporary file is left beside it.
  ASSERT_TRUE(save_pairing(path, sample_pairing("https://other.example")));
  EXPECT_EQ(read_pairing(path)->host, "https://other.example");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(PairingFile, DamagedOrIncompleteCountsAsNone) {
  struct Case {
    const char* content;
    bool readable;
    std::uint64_t expires;
  };
  const Case cases[] = {
      {"", false, 0},
      {"not json", false, 0},
      {"[1,2]", false, 0},
      {R"({"code":"C","secret":"S","address":"A"})", false, 0},            // no host
      {R"({"host":"h","code":"","secret":"S","address":"A"})", false, 0},  // empty code
      {R"({"host":"h","code":"C","secret":"","address":"A"})", false, 0},  // empty secret
      {R"({"host":"h","code":"C","secret":"S","address":7})", false, 0},   // address not text
      {R"({"host":"h","code":"C","secret":"S","address":"A","expires":"9"})", true, 0},
      {R"({"host":"h","code":"C","secret":"S","address":"A","expires":-5})", true, 0},
      {R"({"host":"h","code":"C","secret":"S","address":"A","expires":2.5})", true, 0},
      {R"({"host":"","code":"C","secret":"S","address":"A","expires":42})", true, 42},
  };
  Sandbox box;
  for (const Case& c : cases) {
    auto pairing = read_pairing(box.write("pairing.json", c.content));
    EXPECT_EQ(pairing.has_value(), c.readable) << c.content;
    if (pairing) {
      EXPECT_EQ(pairing->expires, c.expires) << c.content;
    }
  }
  EXPECT_FALSE(read_pairing(box.path("missing.json")));
}

TEST(PairingFile, ExpiredRecordIsNoneOnlyWithTheFilter) {
  Sandbox box;
  const auto path = box.path("pairing.json");
  const std::int64_t now = 1'700'000'000;
  struct Case {
    std::uint64_t expires;
    bool live;
  };
  for (auto [expires, live] :
       {Case{0, true}, Case{1'700'000'001, true}, Case{1'700'000'000, false}, Case{1'600'000'000, false}}) {
    ASSERT_TRUE(save_pairing(path, sample_pairing("https://o", expires)));
    EXPECT_EQ(load_pairing(path, now).has_value(), live) << expires;
    EXPECT_TRUE(read_pairing(path).has_value()) << expires;
  }
}

TEST(PairingFile, PathAndHostRules) {
  EXPECT_EQ(pairing_path(Environment::fixed({{"VEY_PAIRING", "/x/p.json"}}), "/home/k/vey/keystore.json"), "/x/p.json");
  EXPECT_EQ(pairing_path(Environment::fixed({}), "/home/k/vey/keystore.json"), "/home/k/vey/pairing.json");
  EXPECT_EQ(pairing_path(Environment::fixed({{"VEY_PAIRING", ""}}), "/home/k/vey/keystore.json"),
            "/home/k/vey/pairing.json");

  Sandbox box;
  auto read =
      read_pairing(box.write("p.json", R"({"host":"https://o.example//","code":"C","secret":"S","address":"A"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->host, "https://o.example");
}

TEST(PairingFile, ForgetTwiceAndFailures) {
  Sandbox box;
  const auto path = box.path("pairing.json");
  ASSERT_TRUE(save_pairing(path, sample_pairing("https://o")));
  EXPECT_EQ(forget_pairing(path), ForgetOutcome::forgotten);
  EXPECT_EQ(forget_pairing(path), ForgetOutcome::absent);

  std::filesystem::create_directories(box.path("dir.json"));
  auto refused = forget_pairing(box.path("dir.json"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(box.path("dir.json").string() + ": ")) << refused.error();

  box.write("file", "x");
  auto blocked = save_pairing(box.path("file/sub/pairing.json"), sample_pairing("https://o"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with(box.path("file/sub").string() + ": ")) << blocked.error();
}

// ---- starting and claiming ----

TEST(StartPairing, EachFailureHasItsOwnText) {
  FakeOrigin origin;
  OriginClient client(Environment::fixed({}));

  auto unreached = start_pairing(client, unreachable_base());
  ASSERT_FALSE(unreached);
  EXPECT_TRUE(unreached.error().starts_with("could not reach " + unreachable_base().substr(0, 17)))
      << unreached.error();
  EXPECT_NE(unreached.error().find(" to start a pairing — "), std::string::npos);

  origin.on("POST", "/api/signer/start", Reply::json({{"error", "pairing is closed today"}}, 503));
  EXPECT_EQ(start_pairing(client, origin.base()).error(), "pairing is closed today");

  origin.on("POST", "/api/signer/start", Reply::html("<p>welcome</p>"));
  EXPECT_EQ(start_pairing(client, origin.base()).error(), "the origin's answer to starting a pairing is not JSON");

  for (const Json& body : {Json{{"code", "ABCD2345"}}, Json{{"code", ""}, {"secret", "s"}},
                           Json{{"code", 5}, {"secret", "s"}}, Json::array()}) {
    origin.on("POST", "/api/signer/start", Reply::json(body));
    EXPECT_EQ(start_pairing(client, origin.base()).error(), "the origin started a pairing with no code or no secret")
        << body.dump();
  }

  origin.on("POST", "/api/signer/start", Reply::json({{"code", "ABCD2345"}, {"secret", "xyz"}}));
  auto started = start_pairing(client, origin.base());
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->code, "ABCD2345");
  EXPECT_EQ(started->secret, "xyz");
  EXPECT_EQ(origin.requests().back().body, "{}");
}

TEST(WaitForClaim, KeepsPollingThroughNoiseUntilClaimed) {
  FakeOrigin origin;
  OriginClient client(Environment::fixed({}));
  origin.on_sequence(
      "GET", "/api/signer/ABCD2345",
      {Reply::json({{"state", "waiting"}}), Reply::json({{"error", "busy"}}, 500), Reply::html("<p>maintenance</p>"),
       Reply::json({{"state", "paired"}, {"address", "0xabc"}, {"expires_at", 1'800'000'000}})});
  FakeClock clock;
  int dots = 0;
  auto pairing = wait_for_claim(
      client, origin.base() + "/", PairingStart{"ABCD2345", "a+b&c"}, [&] { ++dots; }, clock);
  ASSERT_TRUE(pairing) << pairing.error();
  EXPECT_EQ(pairing->address, "0xabc");
  EXPECT_EQ(pairing->expires, 1'800'000'000u);
  EXPECT_EQ(pairing->host, origin.base());
  EXPECT_EQ(pairing->secret, "a+b&c");
  EXPECT_EQ(dots, 3);
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{1500ms, 1500ms, 1500ms}));
  // The secret travels as one query value, whatever it holds.
  EXPECT_EQ(origin.requests().back().param("secret"), "a+b&c");
}

TEST(WaitForClaim, ClaimWithoutExpiryOrAddress) {
  FakeOrigin origin;
  OriginClient client(Environment::fixed({}));
  FakeClock clock;
  origin.on("GET", "/api/signer/C0DE", Reply::json({{"state", "paired"}, {"address", "0xabc"}}));
  auto forever = wait_for_claim(client, origin.base(), {"C0DE", "s"}, {}, clock);
  ASSERT_TRUE(forever);
  EXPECT_EQ(forever->expires, 0u);

  origin.on("GET", "/api/signer/C0DE", Reply::json({{"state", "paired"}, {"address", ""}}));
  EXPECT_EQ(wait_for_claim(client, origin.base(), {"C0DE", "s"}, {}, clock).error(),
            "the origin says paired and names no address");
}

TEST(WaitForClaim, ExpiredCodeAndTimeLimit) {
  FakeOrigin origin;
  OriginClient client(Environment::fixed({}));
  FakeClock clock;
  origin.on("GET", "/api/signer/C0DE", Reply::json({{"error", "gone"}}, 404));
  EXPECT_EQ(wait_for_claim(client, origin.base(), {"C0DE", "s"}, {}, clock).error(),
            "the code expired before a browser claimed it — start a fresh one");

  origin.on("GET", "/api/signer/C0DE", Reply::json({{"state", "waiting"}}));
  FakeClock patient;
  auto timed_out = wait_for_claim(client, origin.base(), {"C0DE", "s"}, {}, patient, ClaimTiming{1500ms, 6s});
  EXPECT_EQ(timed_out.error(), "nobody claimed the code in time");
  EXPECT_EQ(patient.sleeps.size(), 4u);  // polls at 0, 1.5, 3, 4.5 and 6 seconds

  // An origin that never answers is waited for, not an error.
  FakeClock unanswered;
  EXPECT_EQ(wait_for_claim(client, unreachable_base(), {"C0DE", "s"}, {}, unanswered, ClaimTiming{1500ms, 3s}).error(),
            "nobody claimed the code in time");
}

// ---- relayed asks ----

class AskBrowser : public ::testing::Test {
 protected:
  FakeOrigin origin;
  OriginClient client{Environment::fixed({})};
  FakeClock clock;
  std::vector<std::string> notices;
  NoticeSink sink = [this](std::string_view text) { notices.emplace_back(text); };

  Pairing pairing(std::uint64_t expires = 0) { return sample_pairing(origin.base(), expires); }
  void queue_answers(Json reply, int status = 200) {
    origin.on("POST", "/api/signer/ABCD2345/ask", Reply::json(std::move(reply), status));
  }
  std::expected<Json, SignError> ask(const Pairing& p, std::string_view reason = "vey account sign",
                                     AskTiming timing = {}) {
    return ask_browser(p, client, sink, "hello", reason, clock, timing);
  }
};

TEST_F(AskBrowser, SignedAfterWaiting) {
  queue_answers({{"id", "q/1"}});
  origin.on_sequence("GET", "/api/signer/ABCD2345/ask/q%2F1",
                     {Reply::json({{"error", "no such ask yet"}}, 404), Reply::json({{"state", "pending"}}),
                      Reply::json({{"state", "signed"}, {"signature", "0xfeed"}})});
  auto signed_message = ask(pairing(), "  sign in to the desk  ");
  ASSERT_TRUE(signed_message) << signed_message.error().message;
  EXPECT_EQ(*signed_message, (Json{{"address", "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"},
                                   {"backend", "browser-paired"},
                                   {"signature", "0xfeed"}}));
  EXPECT_EQ(clock.sleeps.size(), 2u);  // the first poll goes at once

  auto sent = origin.requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(parse_json(sent[0].body).value(),
            (Json{{"secret", "s3cr+t/="}, {"text", "hello"}, {"why", "sign in to the desk"}}));
  EXPECT_EQ(sent[1].param("secret"), "s3cr+t/=");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "waiting for 0x2c7536E3605D9C16a7a3D7b1898e529396a65c23 to approve this in the browser (" +
                            origin.base() + ") …");
}

TEST_F(AskBrowser, NoticeShowsTheHostWithoutHttps) {
  Pairing p = pairing();
  p.host = unreachable_base();
  p.host.replace(0, 4, "https");  // never reached: the queue fails first
  auto failed = ask(p);
  EXPECT_TRUE(failed.error().message.starts_with("could not reach " + p.host + " to ask for a signature — "))
      << failed.error().message;
  EXPECT_TRUE(notices.empty());
}

TEST_F(AskBrowser, RefusedBeforeAnyRequest) {
  const auto expired = ask(pairing(FakeClock::kStart));
  EXPECT_EQ(expired.error().message,
            "the browser pairing expired — run `vey pair` and claim a fresh code in your browser");
  const auto no_reason = ask(pairing(), " \t  ");
  EXPECT_EQ(no_reason.error().message,
            "a browser-relayed signature needs a stated reason — the person approving it is in another window");
  EXPECT_FALSE(no_reason.error().refused);
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(AskBrowser, QueueFailures) {
  queue_answers({{"error", "this pairing was revoked"}}, 403);
  EXPECT_EQ(ask(pairing()).error().message, "this pairing was revoked");

  origin.on("POST", "/api/signer/ABCD2345/ask", Reply::text("oops", 502));
  EXPECT_EQ(ask(pairing()).error().message,
            "could not reach " + origin.base() + " to ask for a signature — the origin answered 502");

  origin.on("POST", "/api/signer/ABCD2345/ask", Reply::html("<html>"));
  EXPECT_EQ(ask(pairing()).error().message,
            "could not reach " + origin.base() + " to ask for a signature — the reply is not JSON");

  for (const Json& body : {Json::object(), Json{{"id", 7}}}) {
    queue_answers(body);
    EXPECT_EQ(ask(pairing()).error().message, "the origin queued the ask and named no id");
  }
  EXPECT_EQ(origin.count("GET", "/api/signer/ABCD2345/ask/7"), 0u);
}

TEST_F(AskBrowser, Outcomes) {
  struct Case {
    Json poll;
    const char* message;
    bool refused;
  };
  const Case cases[] = {
      {{{"state", "refused"}, {"refusal", "not today"}}, "not today", true},
      {{{"state", "refused"}}, "the wallet's holder said no", true},
      {{{"state", "refused"}, {"refusal", 12}}, "the wallet's holder said no", true},
      {{{"state", "expired"}}, "nobody answered in the browser, and the ask lapsed", false},
      {{{"state", "signed"}}, "the origin says signed and carries no signature", false},
      {{{"state", "signed"}, {"signature", ""}}, "the origin says signed and carries no signature", false},
  };
  queue_answers({{"id", "1"}});
  for (const Case& c : cases) {
    origin.on("GET", "/api/signer/ABCD2345/ask/1", Reply::json(c.poll));
    auto result = ask(pairing());
    ASSERT_FALSE(result) << c.poll.dump();
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().refused, c.refused) << c.poll.dump();
  }
}

TEST_F(AskBrowser, GivesUpAfterTheLimitWhileTheAskStaysOpen) {
  queue_answers({{"id", "1"}});
  origin.on("GET", "/api/signer/ABCD2345/ask/1", Reply::json({{"state", "pending"}}));
  auto result = ask(pairing());
  EXPECT_EQ(result.error().message,
            "no answer from the browser in 180s. The ask is still open there — approve it and run this again.");
  // Polls at 0, 1.5, …, 180 seconds; the one at 180 is past 179 whole seconds.
  EXPECT_EQ(origin.count("GET", "/api/signer/ABCD2345/ask/1"), 121u);
  EXPECT_TRUE(std::ranges::all_of(clock.sleeps, [](auto d) { return d == 1500ms; }));
}

}  // namespace
}  // namespace vey::net
