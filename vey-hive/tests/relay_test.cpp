/*
 * Tests the relay client against a scripted fake relay: URL parsing, connecting and
 * authenticating, publishing a note, and the one-shot speak_once. Each test builds a FakeRelay
 * from a script that decides which frames answer each array the client sends, then drives
 * connect_relay or publish_note and checks either the success path or the exact text at the start
 * of the returned error. The three RelayTimeouts fields are shortened so that silent relays end
 * each case quickly. Duration checks run only in optimised builds, and with wide margins.
 */
#include "vey/hive/relay.h"

#include <gtest/gtest.h>

#include "test_voice.h"
#include "vey/core/files.h"
#include "vey/hive/relay_url.h"
#include "vey/testing/fake_relay.h"

namespace vey::hive {
namespace {

using testing::FakeRelay;
using testing::Frame;
using testing::RelayScript;
using namespace std::chrono_literals;

// Short waits so silence is found quickly; the program uses 15 s, 20 s and 60 s.
const RelayTimeouts kQuick{2'000ms, 400ms, 10'000ms};

// Durations are asserted in the optimised build only, and loosely.
#ifdef NDEBUG
constexpr bool kOptimised = true;
#else
// Debug builds still run every functional check here; only the wall-clock bounds are dropped,
// since unoptimised code can be slow enough to miss them.
constexpr bool kOptimised = false;
#endif

// Port rules traced from the cases: a leading plus sign and leading zeros are accepted, a missing
// port becomes 443, and the value is range-checked after the zeros are stripped, so 065536 fails
// like 65536. The scheme is matched case-sensitively, and any character that would end or split
// the request line is refused outright.
TEST(RelayUrl, Rules) {
  const struct {
    const char* url;
    const char* host_port;  // or the error
    // Picks the branch of the loop below: true compares host_port() with the second field, and
    // false compares the error text with it exactly.
    bool ok;
  } cases[] = {
      {"wss://relay.example/", "relay.example:443", true},
      {"wss://relay.example", "relay.example:443", true},
      {"wss://relay.example:7447/path?x=1", "relay.example:7447", true},
      {"wss://relay.example:+8443", "relay.example:8443", true},
      // A decimal number, leading zeros and all.
      {"wss://relay.example:047511/", "relay.example:47511", true},
      {"wss://relay.example:+0000443", "relay.example:443", true},
      {"wss://relay.example:065536", "bad port in wss://relay.example:065536", false},
      // Nothing that would end or split the request line, and no fragment.
      {"wss://relay.example/\r\nX-Evil: 1", "bad relay url", false},
      {"wss://relay.example/\nx", "bad relay url", false},
      {"wss://relay.example/a b", "bad relay url", false},
      {"wss://relay.example/\tx", "bad relay url", false},
      {"wss://relay.example/#fragment", "bad relay url", false},
      {"wss://[::1]:7447/", "[::1]:7447", true},
      {"wss://[::1]", "[::1]:443", true},
      {"wss://relay.example:/", "bad port in wss://relay.example:/", false},
      {"wss://relay.example:65536", "bad port in wss://relay.example:65536", false},
      {"wss://relay.example:-1", "bad port in wss://relay.example:-1", false},
      {"wss://[::1]x/", "bad port in wss://[::1]x/", false},
      {"wss://", "no host in wss://", false},
      {"wss://:7447/", "no host in wss://:7447/", false},
      {"wss://[]:7447", "no host in wss://[]:7447", false},
      {"ws://relay.example/", "a relay must be wss://, got ws://relay.example/", false},
      {"WSS://relay.example/", "a relay must be wss://, got WSS://relay.example/", false},
  };
  // Failures are compared by their whole message, so any change in the wording of
  // parse_relay_url's errors must be mirrored in this table.
  for (const auto& [url, expected, ok] : cases) {
    auto endpoint = parse_relay_url(url);
    if (ok) {
      ASSERT_TRUE(endpoint) << url << ": " << endpoint.error();
      EXPECT_EQ(endpoint->host_port(), expected);
    } else {
      ASSERT_FALSE(endpoint) << url;
      EXPECT_EQ(endpoint.error(), expected);
    }
  }
  // The target keeps the path and query as written, and a URL with no path at all gets "/" as its
  // request target.
  EXPECT_EQ(parse_relay_url("wss://h:1/a/b?c")->target, "/a/b?c");
  EXPECT_EQ(parse_relay_url("wss://h")->target, "/");
}

// The relay greets with a NOTICE, an EOSE and a ping before its challenge. connect_relay must step
// over all three and answer only the challenge, so the relay records exactly one message from the
// client.
TEST(ConnectRelay, AuthenticatesAfterOtherArrays) {
  FakeRelay relay(
      testing::greeting_script({Frame::json({"NOTICE", "welcome"}), Frame::json({"EOSE", "x"}), Frame::ping()}));
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(messages[0][0], "AUTH");
  const Json& auth = messages[0][1];
  // The AUTH event is signed by this key with empty content. Its tags name the relay URL first and
  // the challenge second, and only the challenge tag's name is checked, not its value.
  EXPECT_EQ(auth["kind"], 22242);
  EXPECT_EQ(auth["content"], "");
  EXPECT_EQ(auth["pubkey"], key.pubkey_hex());
  ASSERT_EQ(auth["tags"].size(), 2u);
  EXPECT_EQ(auth["tags"][0], Json({"relay", relay.url()}));
  EXPECT_EQ(auth["tags"][1][0], "challenge");
  // close_relay is called explicitly once the checks are done, ending the session the test opened.
  close_relay(*connection);
}

TEST(ConnectRelay, FailuresWhileConnecting) {
  std::vector<Frame> junk(64, Frame::text("not json"));
  std::vector<Frame> pings(64, Frame::ping());
  // Each flood has 64 frames. Junk text and pings end with the "never sent a ruling" error, while
  // 64 NOTICEs give the "went quiet" error naming 64 messages, which is the length of this vector.
  std::vector<Frame> notices(64, Frame::json({"NOTICE", "still here"}));
  // The refusal sends an OK for some other id first, which must be ignored, then a false OK for
  // the AUTH event's id. The expected error repeats the relay's reason byte for byte, control
  // character included.
  auto refuse = [](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] != "AUTH") return std::nullopt;
    return std::vector<Frame>{Frame::json({"OK", "someone else", true, ""}),
                              Frame::json({"OK", m[1]["id"], false, "restricted: \x1b[31mnot on the list"})};
  };
  const struct {
    RelayScript script;
    const char* error;  // the start of it
  } cases[] = {
      {testing::challenge_script(Frame::json({"AUTH"})), "relay sent AUTH with no challenge"},
      {testing::challenge_script(Frame::json({"AUTH", 5})), "relay sent AUTH with no challenge"},
      {testing::answer_script(refuse), "the relay refused this key: restricted: \x1b[31mnot on the list"},
      {testing::challenge_script(std::nullopt), "relay went quiet: "},
      {testing::greeting_script(junk), "relay never sent a ruling we could read"},
      // Control frames count too, so pings cannot keep the wait alive.
      {testing::greeting_script(pings), "relay never sent a ruling we could read"},
      // Arrays before the challenge are capped as well.
      {testing::greeting_script(notices), "relay went quiet: 64 messages and no AUTH challenge"},
      {testing::greeting_script({Frame::close("maintenance")}), "relay closed the connection: maintenance"},
      {testing::greeting_script({Frame::close()}), "relay closed the connection"},
      // Most relays reset the connection right after their close frame: the reason still counts.
      {testing::greeting_script({Frame::close_and_drop("maintenance")}), "relay closed the connection: maintenance"},
      {testing::greeting_script({Frame::close_and_drop()}), "relay closed the connection"},
      {testing::greeting_script({Frame::text(std::string(kRelayMessageCap + 1, ' '))}),
       "relay sent a message over the 1 MiB we read"},
  };
  const VoiceKey key = testkeys::key(5);
  // A fresh relay is built for each case, so no session state carries from one script to the next.
  for (const auto& [script, error] : cases) {
    FakeRelay relay(script);
    auto connection = connect_relay(relay.url(), key, kQuick);
    ASSERT_FALSE(connection) << error;
    EXPECT_TRUE(connection.error().starts_with(error)) << connection.error();
    // A close frame with no reason must give the prefix alone, with no trailing colon or text, so
    // that case is compared whole.
    if (std::string_view(error) == "relay closed the connection") {
      EXPECT_EQ(connection.error(), error);
    }
  }
}

// Both scripts keep the client waiting past the third RelayTimeouts field: one never challenges,
// and the other drips a NOTICE every 50 ms, which keeps the 30 s read limit from ever firing. The
// 1,500 ms deadline is reported as "within 1 s", so the message shows whole seconds rounded down.
TEST(ConnectRelay, OverallDeadlineEndsAnEndlessAuthentication) {
  RelayScript drip;
  drip.drip_before_auth = relay::Drip{Frame::json({"NOTICE", "soon"}), 50ms};
  const RelayScript scripts[] = {testing::challenge_script(std::nullopt), drip};
  for (const RelayScript& script : scripts) {
    FakeRelay relay(script);
    auto connection = connect_relay(relay.url(), testkeys::key(5), {5'000ms, 30'000ms, 1'500ms});
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), "relay went quiet: authentication did not finish within 1 s");
  }
}

TEST(ConnectRelay, MessagesUpToTheCapAreRead) {
  // Exactly the cap: a NOTICE padded to 1 MiB, then the challenge as usual.
  const std::string notice = "[\"NOTICE\",\"" + std::string(kRelayMessageCap - 13, 'x') + "\"]";
  ASSERT_EQ(notice.size(), kRelayMessageCap);
  FakeRelay relay(testing::greeting_script({Frame::text(notice)}));
  auto connection = connect_relay(relay.url(), testkeys::key(5), {5'000ms, 5'000ms, 20'000ms});
  EXPECT_TRUE(connection) << connection.error();
}

// With no challenge and 64 pings, the attempt must end on the frame count. It must not wait out
// the 60 s read limit or the 120 s deadline, and the 20 s bound checks this.
TEST(ConnectRelay, APingFloodEndsAtTheCapNotAtTheReadLimit) {
  std::vector<Frame> pings(64, Frame::ping());
  RelayScript script = testing::greeting_script(pings);
  script.challenge = false;
  FakeRelay relay(script);
  const auto start = std::chrono::steady_clock::now();
  auto connection = connect_relay(relay.url(), testkeys::key(5), {5'000ms, 60'000ms, 120'000ms});
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error(), "relay never sent a ruling we could read");
  if (kOptimised) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
}

TEST(ConnectRelay, UnreachableAndUntrusted) {
  std::string url;
  {
    // The relay is destroyed at the end of this block, so its URL names a port the fake relay no
    // longer serves.
    FakeRelay gone;
    url = gone.url();
  }
  auto unreached = connect_relay(url, testkeys::key(5), kQuick);
  ASSERT_FALSE(unreached);
  EXPECT_EQ(unreached.error(),
            "could not reach 127.0.0.1:" + url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2));

  FakeRelay relay;
  ::setenv("SSL_CERT_FILE", "/nonexistent/certs.pem", 1);  // the relay's own certificate is no longer trusted
  auto untrusted = connect_relay(relay.url(), testkeys::key(5), kQuick);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("websocket handshake failed: ")) << untrusted.error();

  // The .invalid top-level domain is reserved and does not resolve, so the resolver error is
  // reached. The message names the host with the default port 443.
  auto unresolved = connect_relay("wss://no-such-host.invalid/", testkeys::key(5), kQuick);
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().starts_with("cannot resolve no-such-host.invalid:443: ")) << unresolved.error();
}

TEST(ConnectRelay, BracketedIpv6Host) {
  // The fake relay listens on 127.0.0.1; this one listens on ::1, where there is IPv6 loopback.
  auto certificate = relay::make_self_signed_certificate();
  ASSERT_TRUE(certificate);
  std::unique_ptr<relay::RelayServer> v6;
  // A host that cannot bind ::1 throws here, and the test is skipped instead of failed.
  try {
    v6 = std::make_unique<relay::RelayServer>(*certificate, "::1", 0);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string pem_path = ::testing::TempDir() + "/v6-relay.pem";
  // The self-signed certificate is written to a file that SSL_CERT_FILE then names, so that the
  // client accepts this relay's handshake.
  ASSERT_TRUE(write_file_atomic(pem_path, certificate->cert_pem));
  ::setenv("SSL_CERT_FILE", pem_path.c_str(), 1);
  // The URL must keep the brackets, so parse_relay_url sees a bracketed host followed by its port.
  EXPECT_EQ(v6->url().substr(0, 11), "wss://[::1]");
  auto connection = connect_relay(v6->url(), testkeys::key(5), kQuick);
  EXPECT_TRUE(connection) << connection.error();
}

// A relay whose answers to EVENT are scripted; AUTH is answered as a real relay would.
RelayScript on_event(std::function<std::vector<Frame>(const std::string& id)> frames) {
  // Only EVENT gets the scripted frames, chosen from the event's id. Returning nullopt for every
  // other array leaves AUTH to the fake relay's usual answer.
  return testing::answer_script([frames](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] != "EVENT") return std::nullopt;
    return frames(m[1]["id"].get<std::string>());
  });
}

TEST(PublishNote, PublishedOnlyOnOkTrue) {
  const VoiceKey key = testkeys::key(5);
  const Event note = *sign_event(key, unix_now(), kKindNote, {{"t", "vey"}}, "hello");
  {
    FakeRelay relay;
    auto connection = connect_relay(relay.url(), key, kQuick);
    ASSERT_TRUE(connection) << connection.error();
    auto id = publish_note(*connection, note);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, note.id);
    // A successful publish must leave exactly one stored event, equal to the signed note, and must
    // return that note's id.
    ASSERT_EQ(relay.server().stored().size(), 1u);
    EXPECT_EQ(relay.server().stored()[0], note);
    close_relay(*connection);
  }

  // Sixty-four NOTICEs after the EVENT use up the allowance without an OK and give the "never
  // ruled" error. Sixty-four frames of "{}" parse as JSON but are not arrays, and give the "no
  // ruling we could read" error instead.
  std::vector<Frame> notices(64, Frame::json({"NOTICE", "busy"}));
  const struct {
    RelayScript script;
    const char* error;  // the start of it
  } cases[] = {
      {on_event([](const std::string& id) {
         // The first OK carries a different id and must be skipped; only the OK for this note's id
         // decides the outcome.
         return std::vector<Frame>{Frame::json({"OK", std::string(64, '0'), true, ""}),
                                   Frame::json({"OK", id, false, "blocked: spam"})};
       }),
       "the relay refused the note: blocked: spam"},
      {on_event([](const std::string& id) {
         // An OK with no flag and no message counts as a refusal with an empty reason.
         return std::vector<Frame>{Frame::json({"OK", id})};
       }),
       "the relay refused the note: "},
      {on_event([](const std::string& id) {
         // The flag must be a JSON boolean: the string "true" is taken as a refusal.
         return std::vector<Frame>{Frame::json({"OK", id, "true", "x"})};
       }),
       "the relay refused the note: x"},
      {on_event([](const std::string& id) {
         // A binary frame is read the same way as a text frame. The byte that is not valid UTF-8
         // shows up in the reason replaced by the sequence the test expects, not passed through
         // raw.
         return std::vector<Frame>{Frame::binary("[\"OK\",\"" + id + "\",false,\"bad \xff byte\"]")};
       }),
       "the relay refused the note: bad \xEF\xBF\xBD byte"},
      {on_event([&](const std::string&) { return notices; }),
       "the relay never ruled on the note — treating that as NOT published"},
      {on_event([](const std::string&) { return std::vector<Frame>(64, Frame::text("{}")); }),
       "relay never sent a ruling we could read"},
      {on_event([](const std::string&) { return std::vector<Frame>{Frame::close("bye")}; }),
       "relay closed the connection: bye"},
      {on_event([](const std::string&) { return std::vector<Frame>{Frame::close_and_drop("bye")}; }),
       "relay closed the connection: bye"},
      {on_event([](const std::string&) { return std::vector<Frame>{}; }), "relay went quiet: "},
  };
  for (const auto& [script, error] : cases) {
    FakeRelay relay(script);
    auto connection = connect_relay(relay.url(), key, kQuick);
    ASSERT_TRUE(connection) << connection.error();
    auto id = publish_note(*connection, note);
    ASSERT_FALSE(id) << error;
    EXPECT_TRUE(id.error().starts_with(error)) << id.error();
    // Only the case with an empty reason is compared whole, which shows that no separator or stray
    // text follows the prefix.
    if (std::string_view(error) == "the relay refused the note: ") {
      EXPECT_EQ(id.error(), error);
    }
  }
}

TEST(SpeakOnce, OneDeadlineForTheWholeConversation) {
  const VoiceKey key = testkeys::key(5);
  const Event note = *sign_event(key, unix_now(), kKindNote, {{"t", "vey"}}, "hello");
  {
    FakeRelay relay;
    // speak_once takes the URL rather than an open connection, and it returns the note's id once
    // the relay has stored it.
    auto id = speak_once(relay.url(), key, note, kQuick);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, note.id);
    EXPECT_EQ(relay.server().stored().size(), 1u);
  }
  // After a quick AUTH, a NOTICE or a frame that is not JSON now and then: each read is within
  // its own limit, but the conversation is not.
  for (const Frame& frame : {Frame::json({"NOTICE", "still thinking"}), Frame::text("not json")}) {
    RelayScript script;
    // A frame every 100 ms keeps each 5 s read alive, so only the 4 s overall deadline, the third
    // field, can end the wait, and the error reports that deadline.
    script.drip_after_auth = relay::Drip{frame, 100ms};
    FakeRelay relay(script);
    auto id = speak_once(relay.url(), key, note, {5'000ms, 5'000ms, 4'000ms});
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "relay went quiet: no ruling on the note within 4 s");
  }
}

TEST(PublishNote, VerifiesBeforeSending) {
  FakeRelay relay;
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  Event tampered = *sign_event(key, unix_now(), kKindNote, {{"t", "vey"}}, "hello");
  tampered.content = "goodbye";
  // publish_note checks the event's id against its contents before writing anything, so the
  // altered content is refused on the client side.
  auto id = publish_note(*connection, tampered);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "event id does not match its own contents");
  // A CLOSE sent afterwards marks the end of the session. If the relay then holds exactly two
  // messages, the tampered EVENT was never written.
  ASSERT_TRUE(send_relay_array(*connection, Json::array({"CLOSE", "x"})));
  ASSERT_TRUE(relay.server().wait_for_received(2, 5s));
  // The AUTH and the CLOSE, nothing between them.
  EXPECT_EQ(relay.messages().size(), 2u);
  EXPECT_EQ(relay.messages()[1][0], "CLOSE");
}

}  // namespace
}  // namespace vey::hive
