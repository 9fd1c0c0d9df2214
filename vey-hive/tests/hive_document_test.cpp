/*
 * Tests the hive document layer against a local fake origin. fetch_hive must build "/api/" plus
 * the path, pass the query through and report whether the origin answered. read_channels must fill
 * defaults for missing members and reject wrong shapes with a prefixed, path-naming message.
 * house_relay must turn the channels reply into a posted relay or a readable reason why there is
 * none.
 */
#include "vey/hive/hive_document.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"

namespace vey::hive {
namespace {

using testing::FakeOrigin;
using testing::Reply;

// An origin nothing listens on: a port bound by a fake origin that is gone again.
std::string closed_origin() {
  // The fake origin is ended with its scope, so a later request to its port finds nothing
  // listening.
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

TEST(FetchHive, BuildsTheUrlAndTellsAnsweredFromUnreached) {
  FakeOrigin origin;
  // Three routes cover a good JSON body, a non-JSON body sent with a JSON content type, and an
  // empty 503.
  origin.on("GET", "/api/hive/room", Reply::json({{"messages", Json::array()}}));
  origin.on("GET", "/api/hive/voice", Reply::text("not json", 200, "application/json"));
  origin.on("GET", "/api/hive/channels", Reply::empty(503));
  net::OriginClient client(Environment::fixed({}));

  // A leading "/" on the path is dropped; the query goes on as given.
  auto room = fetch_hive(client, origin.base(), "/hive/room", "?room=lobby&limit=5");
  ASSERT_TRUE(room) << room.error().message;
  EXPECT_EQ(*room, Json({{"messages", Json::array()}}));
  auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The path is given the "/api" prefix, and the query arrives without its leading '?'.
  EXPECT_EQ(requests[0].path, "/api/hive/room");
  EXPECT_EQ(requests[0].query, "room=lobby&limit=5");

  auto voice = fetch_hive(client, origin.base(), "hive/voice");
  ASSERT_FALSE(voice);
  // `answered` is true whenever the origin replied, even with a bad body or an error status.
  EXPECT_TRUE(voice.error().answered);
  EXPECT_TRUE(voice.error().message.starts_with("the reply is not JSON: ")) << voice.error().message;

  auto channels = fetch_hive(client, origin.base(), "hive/channels");
  ASSERT_FALSE(channels);
  EXPECT_TRUE(channels.error().answered);
  EXPECT_EQ(channels.error().message, "the origin answered 503");

  auto unreached = fetch_hive(client, closed_origin(), "hive/channels");
  ASSERT_FALSE(unreached);
  // An unreachable origin clears `answered` but still gives a message.
  EXPECT_FALSE(unreached.error().answered);
  EXPECT_FALSE(unreached.error().message.empty());
}

TEST(ReadChannels, DefaultsAndStrictShape) {
  auto full =
      read_channels(*parse_json(R"({"posted":true,"relay":"wss://relay.example/","extra":1,)"
                                R"("channels":[{"id":"lobby","name":"Lobby","about":"say hi","x":[]},{"id":"b"}]})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_TRUE(full->posted);
  EXPECT_EQ(full->relay, "wss://relay.example/");
  ASSERT_EQ(full->channels.size(), 2u);
  EXPECT_EQ(full->channels[0].name, "Lobby");
  EXPECT_EQ(full->channels[0].about, "say hi");
  EXPECT_EQ(full->channels[1].id, "b");
  EXPECT_EQ(full->channels[1].name, "");

  // An empty object reads as not posted, with no relay and no channels.
  auto empty = read_channels(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->posted);
  EXPECT_FALSE(empty->relay);
  EXPECT_TRUE(empty->channels.empty());

  struct Case {
    const char* json;
    const char* what;
  };
  const std::array cases{
      Case{R"([])", "the channel list is not an object"},
      Case{R"({"posted":"yes"})", "posted is not a boolean"},
      Case{R"({"relay":7})", "relay is not a string or null"},
      Case{R"({"channels":{}})", "channels is not an array"},
      Case{R"({"channels":[{"id":"a"},"b"]})", "channels[1] is not an object"},
      Case{R"({"channels":[{"name":"no id"}]})", "channels[0] has no id"},
      Case{R"({"channels":[{"id":null}]})", "channels[0].id is not a string"},
      Case{R"({"channels":[{"id":"a","about":false}]})", "channels[0].about is not a string"},
  };
  for (const auto& [json, what] : cases) {
    auto read = read_channels(*parse_json(json));
    ASSERT_FALSE(read) << json;
    // Every error is kUnknownShape followed by the path of the bad member, with channel indexes
    // counted from zero.
    EXPECT_EQ(read.error(), std::string(kUnknownShape) + what) << json;
  }
}

TEST(HouseRelay, PostedRelayAndEveryWayThereIsNone) {
  struct Case {
    Reply reply;
    const char* result;  // the relay, or the error
    bool ok;
  };
  // A relay that is empty, null or missing all mean no relay. A wrong type becomes the hive's
  // shape message, and a bad status passes the origin's message through.
  const std::array cases{
      // Exactly as posted: no trimming.
      Case{Reply::json({{"relay", " wss://r.example:7447/x "}}), " wss://r.example:7447/x ", true},
      Case{Reply::json({{"relay", ""}}), "the house has posted no relay", false},
      Case{Reply::json({{"relay", nullptr}}), "the house has posted no relay", false},
      Case{Reply::json({{"channels", Json::array()}}), "the house has posted no relay", false},
      Case{Reply::json({{"relay", 1}}), "the hive answered in a shape we do not know: relay is not a string or null",
           false},
      Case{Reply::empty(404), "the origin answered 404", false},
  };
  for (const auto& [reply, result, ok] : cases) {
    // A fresh origin for each case keeps one case's route from answering another's request.
    FakeOrigin origin;
    origin.on("GET", "/api/hive/channels", reply);
    net::OriginClient client(Environment::fixed({}));
    auto relay = house_relay(client, origin.base());
    if (ok) {
      ASSERT_TRUE(relay) << relay.error();
      EXPECT_EQ(*relay, result);
    } else {
      ASSERT_FALSE(relay) << *relay;
      EXPECT_EQ(relay.error(), result);
    }
  }

  net::OriginClient client(Environment::fixed({}));
  auto unreached = house_relay(client, closed_origin());
  ASSERT_FALSE(unreached);
  // An unreachable house gets a fixed lead-in followed by the transport's own message.
  EXPECT_TRUE(unreached.error().starts_with("could not reach the hive — ")) << unreached.error();
}

}  // namespace
}  // namespace vey::hive
