#include "vey/hive/presence.h"

#include <gtest/gtest.h>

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
using testing::Reply;
using namespace std::chrono_literals;

const RelayTimeouts kQuick{2'000ms, 2'000ms, 10'000ms};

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
  PresenceHolder holder(std::move(*connection), key, PresencePacing{5ms, 4});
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

TEST(PresenceHolder, EndsQuietlyWhenABeatFails) {
  FakeRelay relay(testing::answer_script([](const Json& m, relay::Session&) -> std::optional<std::vector<Frame>> {
    if (m[0] == "EVENT") return std::vector<Frame>{Frame::drop()};
    return std::nullopt;
  }));
  const VoiceKey key = testkeys::key(5);
  auto connection = connect_relay(relay.url(), key, kQuick);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(send_presence(*connection, key, "online"));
  PresenceHolder holder(std::move(*connection), key, PresencePacing{2ms, 1});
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
  const std::string ended = hold_presence(*connection, key, "away", 5ms);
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

  void make_voice_file() {
    std::filesystem::create_directories(voice);
    ASSERT_TRUE(write_file_atomic(voice / kVoiceFile, testkeys::key(5).nsec() + "\n"));
  }
  void post_relay(const Json& relay) { origin.on("GET", "/api/hive/channels", Reply::json({{"relay", relay}})); }
};

TEST_F(PlayPresenceTest, HeldWhileStartedAndOfflineOnStop) {
  FakeRelay relay;
  make_voice_file();
  post_relay(relay.url());
  net::OriginClient client(Environment::fixed({}));
  auto presence = start_play_presence(client, origin.base(), voice, kQuick);
  ASSERT_FALSE(presence.failure) << *presence.failure;
  ASSERT_TRUE(presence.holder);
  EXPECT_EQ(presence.npub, testkeys::key(5).npub());
  presence.holder->stop();
  ASSERT_TRUE(relay.server().wait_for_received(3, 10s));
  EXPECT_EQ(presence_contents(relay), (std::vector<std::string>{"online", "offline"}));
}

TEST_F(PlayPresenceTest, SkippedSilentlyOrReportedWhenTheRelayFails) {
  net::OriginClient client(Environment::fixed({}));
  post_relay("wss://127.0.0.1:1/");
  // No voice file: nothing is asked of the origin.
  auto none = start_play_presence(client, origin.base(), voice, kQuick);
  EXPECT_FALSE(none.holder);
  EXPECT_FALSE(none.failure);
  EXPECT_EQ(origin.requests().size(), 0u);

  std::filesystem::create_directories(voice);
  ASSERT_TRUE(write_file_atomic(voice / kVoiceFile, "npub1junk\n"));
  auto broken = start_play_presence(client, origin.base(), voice, kQuick);
  EXPECT_FALSE(broken.holder || broken.failure);

  make_voice_file();
  post_relay(nullptr);
  auto no_relay = start_play_presence(client, origin.base(), voice, kQuick);
  EXPECT_FALSE(no_relay.holder || no_relay.failure);

  post_relay("wss://127.0.0.1:1/");
  auto unreachable = start_play_presence(client, origin.base(), voice, kQuick);
  EXPECT_FALSE(unreachable.holder);
  ASSERT_TRUE(unreachable.failure);
  EXPECT_EQ(*unreachable.failure, "could not reach 127.0.0.1:1");
}

}  // namespace
}  // namespace vey::hive
