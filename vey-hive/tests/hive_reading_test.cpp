/*
 * Tests how hive rooms, channels and outboxes are read and shown. age_text turns two epoch seconds
 * into a short span without overflowing, and author_of picks which name a message shows. The
 * readers fill defaults and reject wrong types with a path-naming message. reading_limit and
 * room_query shape the request, and the text renderers sort, align, cut and clean each value. The
 * fetch functions are checked against a fake origin for the queries they send.
 */
#include "vey/hive/hive_reading.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"

namespace vey::hive {
namespace {

using testing::FakeOrigin;
using testing::Reply;

// A fixed "now" makes every age text reproducible.
constexpr std::int64_t kNow = 1'700'000'000;

TEST(AgeText, SpansAndHostileTimes) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Under 5 seconds reads "just now"; ages floor to the largest unit, so 90s is 1m and 86399s is
  // 23h. 31535999s is still 364d, so a year here is 365 days. Future times read "in ...".
  const std::array<std::pair<std::int64_t, std::string>, 12> cases{{
      {kNow, "just now"},
      {kNow - 3, "just now"},
      {kNow - 5, "5s ago"},
      {kNow - 90, "1m ago"},
      {kNow - 3599, "59m ago"},
      {kNow - 86399, "23h ago"},
      {kNow - 86400, "1d ago"},
      {kNow - 31535999, "364d ago"},
      {kNow - 400 * 86400, "1y ago"},
      {kNow + 7200, "in 2h"},
      {kNow + 1, "in 1s"},
      {kMin, "292471208731y ago"},
  }};
  for (const auto& [then, text] : cases) EXPECT_EQ(age_text(then, kNow), text) << then;
  // Neither the difference nor its negation may overflow.
  EXPECT_EQ(age_text(kMax, kMin), "in 584942417355y");
  EXPECT_EQ(age_text(kMin, kMax), "584942417355y ago");
}

TEST(AuthorOf, HouseThenSwornThenDeclaredThenNpub) {
  struct Case {
    Message message;
    std::string name;
    bool marked;
  };
  // Builds a message with only the fields author_of looks at.
  auto msg = [](bool house, std::optional<std::string> who, std::optional<std::string> display, std::string npub) {
    Message m;
    m.house = house;
    m.who = std::move(who);
    m.display = std::move(display);
    m.npub = std::move(npub);
    return m;
  };
  // The house wins over everything else. Otherwise a trimmed non-blank `who` is used unmarked,
  // then a trimmed display name marked, then the shortened npub marked. With nothing at all the
  // name is empty and marked.
  const std::array cases{
      Case{msg(true, "w", "Display", "npub1x"), "the house", false},
      Case{msg(false, " sworn ", "Display", "npub1x"), "sworn", false},
      Case{msg(false, "  ", " Display ", "npub1x"), "Display", true},
      Case{msg(false, std::nullopt, "", "npub1abcdefghijklmnopqrstuvwxyz"), "npub1abcde…wxyz", true},
      Case{msg(false, std::nullopt, std::nullopt, ""), "", true},
  };
  for (const Case& c : cases) {
    const Author a = author_of(c.message);
    EXPECT_EQ(a.name, c.name);
    EXPECT_EQ(a.marked, c.marked) << c.name;
  }
}

TEST(ReadRoom, DefaultsAndStrictShapes) {
  auto empty = read_room(Json::object());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->scope, "");
  EXPECT_FALSE(empty->relay);
  EXPECT_TRUE(empty->messages.empty());

  // A null relay, a null who and a negative time are all accepted, and unknown members such as
  // room, posted and other are ignored.
  auto full = read_room({{"scope", "town"},
                         {"relay", nullptr},
                         {"room", "r"},
                         {"posted", true},
                         {"other", 1},
                         {"messages", {{{"id", "e1"}, {"at", -5}, {"kind", 1}, {"who", nullptr}, {"house", true}}}}});
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->messages.size(), 1u);
  EXPECT_EQ(full->messages[0].at, -5);
  EXPECT_TRUE(full->messages[0].house);

  const std::string prefix(kUnknownShape);
  // Scope must be a string even though relay may be null. 1.5 and one past the int64 maximum both
  // fail as "at", and the index names the bad message.
  const std::array<std::pair<Json, std::string>, 8> bad{{
      {Json::array(), "the room is not an object"},
      {{{"scope", nullptr}}, "scope is not a string"},
      {{{"relay", 5}}, "relay is not a string or null"},
      {{{"messages", Json::object()}}, "messages is not an array"},
      {{{"messages", {{{"at", 1}}}}}, "messages[0] has no id"},
      {{{"messages", {{{"id", "a"}}, {{"id", "b"}, {"at", 1.5}}}}}, "messages[1].at is not a signed 64-bit integer"},
      {{{"messages", {{{"id", "a"}, {"at", 9223372036854775808ULL}}}}},
       "messages[0].at is not a signed 64-bit integer"},
      {{{"messages", {{{"id", "a"}, {"house", 1}}}}}, "messages[0].house is not a boolean"},
  }};
  for (const auto& [document, error] : bad) {
    auto read = read_room(document);
    ASSERT_FALSE(read) << document;
    EXPECT_EQ(read.error(), prefix + error);
  }
}

TEST(ReadOutbox, DefaultsAndStrictShapes) {
  // A missing queued count defaults to zero.
  auto outbox = read_outbox({{"composed", 4}, {"notes", {{{"id", "n"}, {"carried", true}, {"who", "x"}}}}});
  ASSERT_TRUE(outbox) << outbox.error();
  EXPECT_EQ(outbox->composed, 4u);
  EXPECT_EQ(outbox->queued, 0u);
  EXPECT_TRUE(outbox->notes[0].carried);

  // -1 fails because counts must be unsigned.
  const std::array<std::pair<Json, std::string>, 4> bad{{
      {{{"queued", -1}}, "queued is not an unsigned 64-bit integer"},
      {{{"notes", {{{"content", "x"}}}}}, "notes[0] has no id"},
      {{{"notes", {{{"id", 7}}}}}, "notes[0].id is not a string"},
      {{{"notes", {{{"id", "n"}, {"created_at", "yesterday"}}}}}, "notes[0].created_at is not a signed 64-bit integer"},
  }};
  for (const auto& [document, error] : bad) {
    auto read = read_outbox(document);
    ASSERT_FALSE(read) << document;
    EXPECT_EQ(read.error(), std::string(kUnknownShape) + error);
  }
}

TEST(ReadingLimit, BoundedAndDefaulted) {
  // Missing, empty, non-numeric or negative flags give 20. Zero is raised to 1, and anything above
  // 200, even a number too big to parse, is clamped to 200.
  const std::array<std::pair<std::optional<std::string>, std::uint32_t>, 8> cases{{
      {std::nullopt, 20},
      {"", 20},
      {"abc", 20},
      {"-3", 20},
      {"0", 1},
      {"7", 7},
      {"5000", 200},
      {"99999999999999999999999", 200},
  }};
  for (const auto& [flag, limit] : cases) EXPECT_EQ(reading_limit(flag), limit) << flag.value_or("(none)");
}

TEST(RoomQuery, PlainIdsUnchangedHostileOnesCannotRewriteTheRequest) {
  // An empty room id adds no room parameter.
  EXPECT_EQ(room_query(20, ""), "?limit=20");
  // Letters, digits and "-_.~" pass unencoded.
  EXPECT_EQ(room_query(5, "lobby-2_x.y~"), "?limit=5&room=lobby-2_x.y~");
  // '&', '=', '#', space, '?', '/', CR and LF are percent-encoded in upper case, so the id cannot
  // add parameters or end the query.
  EXPECT_EQ(room_query(5, "a&limit=200#x ?../\r\n"), "?limit=5&room=a%26limit%3D200%23x%20%3F..%2F%0D%0A");
}

Message message(std::string id, std::int64_t at, std::string content, std::optional<std::string> who,
                std::optional<std::string> display = std::nullopt, std::string npub = "") {
  Message m;
  m.id = std::move(id);
  m.at = at;
  m.content = std::move(content);
  m.who = std::move(who);
  m.display = std::move(display);
  m.npub = std::move(npub);
  return m;
}

TEST(RoomText, OldestFirstCleanedAndAligned) {
  Room room;
  room.scope = "the town\x1b[2J";
  room.relay = "wss://relay.example";
  // Messages arrive newest first; the text shows them oldest first.
  room.messages = {
      message("c", kNow - 3, "newest", "exactly-18-chars-x"),
      message("b", kNow - 90, "line\nbreak \x1b[31mred\x1b[0m \u202Eevil", std::nullopt, "nineteen-characters"),
      message("a", kNow - 90, std::string(71, 'z'), std::nullopt, std::nullopt, "npub1abcdefghijklmnopqrstuvwxyz"),
  };
  // The age is right-aligned in 8 columns, then a "~" marker for a marked author, then the name
  // padded to 18. A 19-character name is cut to 17 plus "…", and 71-character content is cut to 69
  // plus "…". A newline, each whole escape sequence and the bidi override each become one "·".
  EXPECT_EQ(room_text(room, kNow),
            "the town· · relay wss://relay.example\n"
            "  1m ago  ~nineteen-characte…  line·break ·red· ·evil\n"
            "  1m ago  ~npub1abcde…wxyz     " +
                std::string(69, 'z') +
                "…\n"
                "just now   exactly-18-chars-x  newest\n"
                "\n~ = a name nobody checked; blank = sworn on the register\n");

  // Equal times keep the document's order: "b" came before "a".
  Room empty;
  // An empty room shows an empty scope, "relay none" and a placeholder line.
  EXPECT_EQ(room_text(empty, kNow), " · relay none\nnothing said here yet\n");
}

TEST(ChannelsText, LayoutAndNoRelay) {
  Channels channels;
  channels.channels = {{"lobby", "Lobby", "say hello"},
                       {"r\x1b]0;t\x07x", "a-very-long-room-name", std::string(60, 'a')}};
  // "#" and the name take 16 columns, so a long name is cut to 14 characters including "…". About
  // is cut to 55 plus "…", and the id goes on its own line indented 18.
  EXPECT_EQ(channels_text(channels),
            "relay none posted\n"
            "  #Lobby          say hello\n"
            "                  lobby\n"
            "  #a-very-long-r… " +
                std::string(55, 'a') +
                "…\n"
                "                  r·x\n");
  channels.channels.clear();
  channels.relay = "wss://r";
  // With a relay posted but no channels, the text says the hive posted no rooms.
  EXPECT_EQ(channels_text(channels), "relay wss://r\nthe hive posted no rooms\n");
}

TEST(OutboxText, HeaderNotesInOrderAndLegend) {
  Outbox outbox;
  EXPECT_EQ(outbox_text(outbox, kNow),
            "the beekeeper's outbox — 0 composed, 0 queued\n\n· = not yet carried by a relay\n");
  outbox.composed = 5;
  outbox.queued = 1;
  // Notes print in list order; a tab becomes a space, and only a note not carried gets the "·"
  // marker.
  outbox.notes = {{"n1", kNow - 7200, "carried\tone", std::nullopt, true}, {"n2", kNow - 10, "waiting", "w", false}};
  EXPECT_EQ(outbox_text(outbox, kNow),
            "the beekeeper's outbox — 5 composed, 1 queued\n"
            "  2h ago    carried one\n"
            " 10s ago  · waiting\n"
            "\n· = not yet carried by a relay\n");
}

TEST(FetchRoom, SendsTheLimitAndRoomAndReadsStrictly) {
  FakeOrigin origin;
  origin.on("GET", "/api/hive/room", Reply::json({{"scope", "#lobby"}, {"messages", Json::array()}}));
  origin.on("GET", "/api/hive/voice", Reply::json({{"notes", "none"}}));
  net::OriginClient client(Environment::fixed({}));
  // The space in the room id is sent as %20, and the outbox sends only its limit.
  auto room = fetch_room(client, origin.base(), 7, "lob by");
  ASSERT_TRUE(room) << room.error().message;
  EXPECT_EQ(room->scope, "#lobby");
  auto outbox = fetch_outbox(client, origin.base(), 3);
  ASSERT_FALSE(outbox);
  EXPECT_TRUE(outbox.error().answered);
  // A shape error counts as answered, since the origin did reply.
  EXPECT_EQ(outbox.error().message, std::string(kUnknownShape) + "notes is not an array");
  auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "limit=7&room=lob%20by");
  EXPECT_EQ(requests[1].query, "limit=3");
}

}  // namespace
}  // namespace vey::hive
