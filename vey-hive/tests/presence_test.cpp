#include "vey/hive/presence.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "test_voice.h"
#include "vey/core/files.h"
#include "vey/hive/voice.h"
#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/fake_relay.h"
#include "vey/testing/sandbox.h"

namespace vey::hive {
namespace {

using testing::FakeOrigin;
using testing::FakeRelay;
using testing::Frame;
using testing::RelayScript;
using testing::Reply;
using namespace std::chrono_literals;

const RelayTimeouts kQuick{2'000ms, 2'000ms, 10'000ms};
// Where a test waits for the offline event, going offline gets time to spare on a loaded machine.
constexpr std::chrono::milliseconds kPatientStop = 10s;

// Durations are asserted in the optimised build only, and loosely.
#ifdef NDEBUG
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// What a play's holder reported, from its thread.
struct Reported {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;

  PresenceReports reports() {
    PresenceReports r;
    r.online = [this](const std::string& npub) { add("online " + npub); };
    r.unavailable = [this](const std::string& failure) { add("unavailable " + failure); };
    return r;
  }
  void add(std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
    changed.notify_all();
  }
  // The first line, once there is one.
  std::optional<std::string> first(std::chrono::milliseconds within = 10s) {
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, within, [this] { return !lines.empty(); })) return std::nullopt;
    return lines.front();
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return lines;
  }
};

std::vector<std::string> presence_contents(const FakeRelay& relay) {
  std::vector<std::string> out;
  for (const Json& m : relay.messages()) {
    if (m[0] == "EVENT" && m[1]["kind"] == kKindPresence) {
      EXPECT_EQ(m[1]["tags"], Json::array());
      out.push_back(m[1]["content"].get<std::string>());
    }
  }
  return out;
}

TEST(PresenceHolder, BeatsThenGoesOfflineAndClosesOnStop) {
  FakeRelay relay;
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "online"));
  PresenceHolder holder(std::move(*connection), key, PresencePacing{20ms, kPatientStop});
  // AUTH, the first online and at least two beats.
  ASSERT_TRUE(relay.server().wait_for_received(4, 10s));
  holder.stop();
  EXPECT_FALSE(holder.holding());
  EXPECT_GE(holder.beats(), 2);
  ASSERT_TRUE(relay.server().wait_for_received(static_cast<std::size_t>(holder.beats()) + 3, 10s));
  auto contents = presence_contents(relay);
  ASSERT_EQ(contents.size(), static_cast<std::size_t>(holder.beats()) + 2);
  EXPECT_EQ(contents.front(), "online");
  EXPECT_EQ(contents.back(), "offline");
  for (std::size_t i = 0; i + 1 < contents.size(); ++i) EXPECT_EQ(contents[i], "online");
}

// A relay that answers each event slowly still has earlier rulings to write when the player stops:
// the offline event must reach it before the connection closes.
TEST(PresenceHolder, OfflineReachesARelayStillAnsweringEarlierBeats) {
  FakeRelay relay(testing::answer_script([](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] == "EVENT") std::this_thread::sleep_for(30ms);
    return std::nullopt;
  }));
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "online"));
  PresenceHolder holder(std::move(*connection), key, PresencePacing{2ms, kPatientStop});
  // Beats go out far faster than the relay rules on them.
  for (int i = 0; i < 5000 && holder.beats() < 10; ++i) std::this_thread::sleep_for(1ms);
  holder.stop();
  ASSERT_TRUE(relay.server().wait_for_received(static_cast<std::size_t>(holder.beats()) + 3, 10s));
  auto contents = presence_contents(relay);
  ASSERT_FALSE(contents.empty());
  EXPECT_EQ(contents.back(), "offline");
}

TEST(PresenceHolder, StopWakesItBetweenBeats) {
  FakeRelay relay;
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "online"));
  // The next beat is an hour away: stopping must not wait for it, nor for any polling interval.
  PresenceHolder holder(std::move(*connection), key, PresencePacing{1h, kPatientStop});
  const auto start = std::chrono::steady_clock::now();
  holder.stop();
  if (kOptimised) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  ASSERT_TRUE(relay.server().wait_for_received(3, 10s));
  EXPECT_EQ(presence_contents(relay), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(holder.beats(), 0);
}

TEST(PresenceHolder, EndsQuietlyWhenABeatFails) {
  FakeRelay relay(testing::answer_script([](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] == "EVENT") return std::vector<Frame>{Frame::drop()};
    return std::nullopt;
  }));
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "online"));
  PresenceHolder holder(std::move(*connection), key, PresencePacing{2ms});
  for (int i = 0; i < 5000 && holder.holding(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(holder.holding());
  holder.stop();
}

TEST(HoldPresence, CountsBeatsUntilTheRelayDrops) {
  FakeRelay relay(testing::answer_script([](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] == "EVENT") return std::vector<Frame>{Frame::drop()};
    return std::nullopt;
  }));
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "away"));
  const std::string ended = hold_presence(*connection, key, "away", 5ms, kQuick);
  EXPECT_TRUE(ended.starts_with("presence dropped after ")) << ended;
  EXPECT_NE(ended.find(" beats: could not write to the relay: "), std::string::npos) << ended;
  // The count includes the first event, so it is never below 1.
  EXPECT_FALSE(ended.starts_with("presence dropped after 0 ")) << ended;
}

class PlayPresenceTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  FakeOrigin origin;
  std::filesystem::path voice = sandbox.root() / "voice";
  Reported reported;

  void make_voice_file() {
    std::filesystem::create_directories(voice);
    ASSERT_TRUE(write_file_atomic(voice / kVoiceFile, testkeys::key(5).nsec() + "\n"));
  }
  void post_relay(const Json& relay, std::chrono::milliseconds delay = {}) {
    Reply reply = Reply::json({{"relay", relay}});
    reply.delay = delay;
    origin.on("GET", "/api/hive/channels", reply);
  }
};

TEST_F(PlayPresenceTest, HeldWhileStartedAndOfflineOnStop) {
  FakeRelay relay;
  make_voice_file();
  post_relay(relay.url());
  net::OriginClient client(Environment::fixed({}));
  auto holder =
      start_play_presence(client, origin.base(), voice, reported.reports(), kQuick, {kPresenceBeat, kPatientStop});
  ASSERT_TRUE(holder);
  EXPECT_EQ(reported.first(), "online " + testkeys::key(5).npub());
  holder->stop();
  ASSERT_TRUE(relay.server().wait_for_received(3, 10s));
  EXPECT_EQ(presence_contents(relay), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(reported.all().size(), 1u);
}

TEST_F(PlayPresenceTest, SkippedSilentlyOrReportedWhenTheRelayFails) {
  net::OriginClient client(Environment::fixed({}));
  post_relay("wss://127.0.0.1:1/");
  // No voice file: nothing is asked of the origin.
  EXPECT_FALSE(start_play_presence(client, origin.base(), voice, reported.reports(), kQuick));
  EXPECT_EQ(origin.requests().size(), 0u);

  std::filesystem::create_directories(voice);
  ASSERT_TRUE(write_file_atomic(voice / kVoiceFile, "npub1junk\n"));
  EXPECT_FALSE(start_play_presence(client, origin.base(), voice, reported.reports(), kQuick));

  // A house with no relay: the holder ends on its own without a word.
  make_voice_file();
  post_relay(nullptr);
  auto no_relay = start_play_presence(client, origin.base(), voice, reported.reports(), kQuick);
  ASSERT_TRUE(no_relay);
  ASSERT_TRUE(origin.wait_for_requests(1, 10s));
  no_relay->stop();
  EXPECT_FALSE(no_relay->holding());
  EXPECT_EQ(reported.all(), std::vector<std::string>{});

  post_relay("wss://127.0.0.1:1/");
  auto unreachable = start_play_presence(client, origin.base(), voice, reported.reports(), kQuick);
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(reported.first(), "unavailable could not reach 127.0.0.1:1");
  unreachable->stop();
}

// A relay or a house that never gets to the point: stopping abandons the start at once, with the
// program's own limits in force, and nothing is reported once the game is over.
TEST_F(PlayPresenceTest, StopAbandonsAStartInProgress) {
  make_voice_file();
  RelayScript drip;
  drip.drip_before_auth = relay::Drip{Frame::json({"NOTICE", "soon"}), 200ms};
  const struct {
    const char* name;
    RelayScript script;
    std::chrono::milliseconds house_delay;
  } cases[] = {
      {"relay never sends AUTH", testing::challenge_script(std::nullopt), 0ms},
      {"relay drips NOTICEs", drip, 0ms},
      {"house slow on the channel list", {}, 30s},
  };
  for (const auto& [name, script, house_delay] : cases) {
    SCOPED_TRACE(name);
    FakeRelay relay(script);
    post_relay(relay.url(), house_delay);
    net::OriginClient client(Environment::fixed({}));
    Reported quiet;
    const std::size_t asked = origin.requests().size();
    auto holder = start_play_presence(client, origin.base(), voice, quiet.reports());
    ASSERT_TRUE(holder);
    // The house has been asked, so the start is under way.
    ASSERT_TRUE(origin.wait_for_requests(asked + 1, 10s));
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    holder->stop();
    if (kOptimised) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    EXPECT_FALSE(holder->holding());
    EXPECT_EQ(quiet.all(), std::vector<std::string>{});
    EXPECT_EQ(presence_contents(relay), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vey::hive
