/*
 * Tests how a handle becomes an Identity. short_name cuts long handles by characters, and
 * read_who_reply rejects wrong types. merge_who_reply picks name, face, wallet and vow count from
 * a register reply by fixed preferences, and derived_identity builds an identity from the handle
 * alone. choose_handle picks and bounds the handle. lookup_identity asks a fake register, falls
 * back to a directory after a 404, and keeps the answered flag on failure. The text and JSON
 * renderers show how values are cleaned and which notices appear.
 */
#include "vey/hive/identity.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"

namespace vey::hive {
namespace {

using testing::FakeOrigin;
using testing::RecordedRequest;
using testing::Reply;

// Faces are built by joining paths onto this origin, so expected URLs start with it.
constexpr std::string_view kOrigin = "https://o.example";

// A failed read is recorded as a test failure, and an empty WhoReply is returned so the remaining
// checks still run.
WhoReply reply_of(const Json& document) {
  auto read = read_who_reply(document);
  EXPECT_TRUE(read) << read.error();
  return read ? *read : WhoReply{};
}

TEST(ShortName, CountsCharactersNotBytes) {
  // Up to 16 characters are shown whole. Longer handles keep the first 6 (10 for an "npub1"
  // handle), then "…", then the last 4, counting UTF-8 characters: 15 "é" are 30 bytes and still
  // kept whole.
  const std::array<std::pair<std::string, std::string>, 6> cases{{
      {"0x52908400098527886E0F7030069857D2E4169EE7", "0x5290…9EE7"},
      {"npub1qqqqqqqqqqqqqqqqqqqqqqqqqqqxyz9", "npub1qqqqq…xyz9"},
      {"sixteen-chars-ok", "sixteen-chars-ok"},
      {"seventeen-chars-x", "sevent…rs-x"},
      {"ééééééééééééééé", "ééééééééééééééé"},  // 15 characters, 30 bytes: whole
      {"ééééééééééééééééé", "éééééé…éééé"},
  }};
  for (const auto& [handle, shown] : cases) EXPECT_EQ(short_name(handle), shown) << handle;
}

TEST(WhoReplyReader, AWrongTypeAnywhereMakesTheReplyUnusable) {
  // Each error names the dotted path of the first bad member, and both negative and over-range
  // counts fail the 32-bit check.
  const std::array<std::pair<Json, std::string>, 7> cases{{
      {Json::array(), "the reply is not an object"},
      {{{"found", "alice"}}, "found is not an object"},
      {{{"found", {{"face", {{"picture", 5}}}}}}, "found.face.picture is not a string"},
      {{{"matches", -1}}, "matches is not an unsigned 32-bit integer"},
      {{{"matches", 4294967296ULL}}, "matches is not an unsigned 32-bit integer"},
      {{{"subject", {{"identities", 1.5}}}}, "subject.identities is not an unsigned 32-bit integer"},
      {{{"face", {{"display_name", true}}}}, "face.display_name is not a string"},
  }};
  for (const auto& [document, error] : cases) {
    auto read = read_who_reply(document);
    ASSERT_FALSE(read) << document;
    EXPECT_EQ(read.error(), error);
  }
  // Nulls read as absent and unknown members are ignored.
  auto read = read_who_reply({{"found", nullptr}, {"matches", nullptr}, {"extra", {1, 2}}, {"wallet", nullptr}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->found);
  EXPECT_FALSE(read->matches);
}

TEST(MergeWhoReply, NamesFacesVowsAndBareness) {
  struct Case {
    const char* what;
    Json reply;
    std::string name;
    NameKind kind;
    std::string face;
    std::uint32_t vows;
    bool bare;
  };
  // The default face is the origin, "/api/mark/", the handle and ".svg"; every case below uses the
  // handle "h".
  const std::string mark = std::string(kOrigin) + "/api/mark/h.svg";
  // A trimmed nip05 gives a Sworn name from the text before "@". Failing that comes the identity's
  // face display name (Declared), preferred over the reply's face even when empty, then the agent
  // (Derived), then the short handle (Address). Picture beats avatar, and a found vow id counts as
  // one vow even when empty. In these cases bare is false exactly where a wallet or vow id appears
  // at any level.
  const std::array cases{
      Case{"sworn by the nip05 before the @",
           {{"found", {{"nip05", " alice@town.example "}, {"face", {{"display_name", "Al"}}}, {"vow_id", "v1"}}}},
           "alice",
           NameKind::Sworn,
           mark,
           1,
           false},
      Case{"a nip05 starting with @ falls through to the display name",
           {{"found", {{"nip05", "@town.example"}, {"face", {{"display_name", "  Al  "}}}}}, {"wallet", "0xab"}},
           "Al",
           NameKind::Declared,
           mark,
           0,
           false},
      Case{"the identity's face wins even when empty; then the agent",
           {{"found", {{"agent", "bee-7"}, {"face", Json::object()}}}, {"face", {{"display_name", "Reply"}}}},
           "bee-7",
           NameKind::Derived,
           mark,
           0,
           true},
      Case{"nothing: the short handle", {{"identity", {{"npub", "   "}}}}, "h", NameKind::Address, mark, 0, true},
      Case{"picture beats avatar",
           {{"found", {{"avatar", "/a.png"}, {"face", {{"picture", "https://p/x.png"}}}}}},
           "h",
           NameKind::Address,
           "https://p/x.png",
           0,
           true},
      Case{"avatar joins the origin directly",
           {{"identity", {{"avatar", "/faces/1.png"}}}},
           "h",
           NameKind::Address,
           std::string(kOrigin) + "/faces/1.png",
           0,
           true},
      Case{"matches beats subject identities",
           {{"matches", 3}, {"subject", {{"identities", 5}, {"wallet", "0xsub"}}}, {"found", {{"vow_id", "v"}}}},
           "h",
           NameKind::Address,
           mark,
           3,
           false},
      Case{"subject identities when matches is null",
           {{"subject", {{"identities", 2}}}},
           "h",
           NameKind::Address,
           mark,
           2,
           true},
      Case{"an empty vow id is not a vow id, but still one vow",
           {{"found", {{"vow_id", ""}}}, {"vow_id", "reply-level"}},
           "h",
           NameKind::Address,
           mark,
           1,
           false},
      Case{"a reply-level vow id alone is no vow", {{"vow_id", "reply-level"}}, "h", NameKind::Address, mark, 0, false},
  };
  for (const Case& c : cases) {
    const Identity id = merge_who_reply(reply_of(c.reply), kOrigin, "h");
    EXPECT_EQ(id.name, c.name) << c.what;
    EXPECT_EQ(id.name_kind, c.kind) << c.what;
    EXPECT_EQ(id.face, c.face) << c.what;
    EXPECT_EQ(id.vows, c.vows) << c.what;
    EXPECT_EQ(id.bare, c.bare) << c.what;
  }
}

TEST(MergeWhoReply, WalletOrderAndTrimmedValues) {
  // The subject's wallet is preferred over the identity's and the reply's, and values are trimmed.
  // A nip05 missing from the identity is taken from the reply, and the name follows from it.
  const Identity id = merge_who_reply(reply_of({{"subject", {{"wallet", " 0xsubject "}}},
                                                {"found", {{"wallet", "0xfound"}, {"npub", " npub1x "}}},
                                                {"nip05", "bob@x"},
                                                {"wallet", "0xreply"}}),
                                      kOrigin, "h");
  EXPECT_EQ(id.wallet, "0xsubject");
  EXPECT_EQ(id.npub, "npub1x");
  EXPECT_EQ(id.nip05, "bob@x");  // taken from the reply when the identity lacks it
  EXPECT_EQ(id.name, "bob");
}

TEST(DerivedIdentity, FromTheHandleAlone) {
  // With no reply, the short handle becomes the name, the handle goes into the mark URL, and "0x"
  // handles fill the wallet.
  const Identity wallet = derived_identity(kOrigin, "0x52908400098527886E0F7030069857D2E4169EE7");
  EXPECT_EQ(wallet.name, "0x5290…9EE7");
  EXPECT_EQ(wallet.name_kind, NameKind::Address);
  EXPECT_EQ(wallet.face, "https://o.example/api/mark/0x52908400098527886E0F7030069857D2E4169EE7.svg");
  EXPECT_EQ(wallet.wallet, "0x52908400098527886E0F7030069857D2E4169EE7");
  EXPECT_FALSE(wallet.npub);
  EXPECT_TRUE(wallet.bare);
  EXPECT_EQ(wallet.vows, 0u);
  EXPECT_EQ(derived_identity(kOrigin, "npub1abc").npub, "npub1abc");
  // Only a lower-case "0x" prefix marks a wallet.
  EXPECT_FALSE(derived_identity(kOrigin, "0X12").wallet);  // exactly "0x"
}

TEST(ChooseHandle, WordThenFlagThenEnvironment) {
  const Environment env = Environment::fixed({{"VEY_WALLET", "0xenv"}});
  const Environment none = Environment::fixed({});
  // The word beats the flag, and the flag beats VEY_WALLET; the flag is trimmed.
  EXPECT_EQ(choose_handle("alice", "0xflag", env), "alice");
  EXPECT_EQ(choose_handle(std::nullopt, " 0xflag ", env), "0xflag");
  EXPECT_EQ(choose_handle(std::nullopt, std::nullopt, env), "0xenv");
  EXPECT_EQ(choose_handle(std::nullopt, std::nullopt, none).error(),
            "no handle, and no wallet is set — pass one, use --wallet, or set VEY_WALLET");
  // A blank word is an error rather than a fall-through to the flag or the environment.
  EXPECT_EQ(choose_handle("   ", std::nullopt, env).error(), "no handle given");
  // Length is checked after trimming: 200 characters pass and 201 are refused.
  EXPECT_EQ(choose_handle(" " + std::string(200, 'a') + " ", std::nullopt, env), std::string(200, 'a'));
  EXPECT_EQ(choose_handle(std::string(201, 'a'), std::nullopt, env).error(), "that handle is too long to be one");
}

// Bundles a fake register with a client, so each test only sets up routes and calls lookup.
struct Register {
  FakeOrigin origin;
  net::OriginClient client{Environment::fixed({})};
  HiveResult<Identity> lookup(std::string_view handle) { return lookup_identity(client, origin.base(), handle); }
};

TEST(LookupIdentity, EncodesTheHandleAndMergesTheAnswer) {
  Register r;
  r.origin.on("GET", "/api/who", Reply::json({{"found", {{"nip05", "ann@x"}}}, {"matches", 1}}));
  // The handle is trimmed. The query encodes space and "@" but keeps "~.-_", while the face path
  // uses the trimmed handle unencoded.
  auto id = r.lookup("  ann lee@x~.-_ ");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->name, "ann");
  EXPECT_EQ(id->face, r.origin.base() + "/api/mark/ann lee@x~.-_.svg");  // trimmed, unencoded
  auto requests = r.origin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "handle=ann%20lee%40x~.-_");
}

TEST(LookupIdentity, ARegisterErrorOrAMissDerivesTheIdentity) {
  Register r;
  // An error member makes the lookup derive from the handle, even though "found" is filled.
  r.origin.on("GET", "/api/who", Reply::json({{"error", "unknown handle"}, {"found", {{"nip05", "x@y"}}}}));
  auto id = r.lookup("0xabc");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->name_kind, NameKind::Address);
  EXPECT_EQ(id->wallet, "0xabc");
  EXPECT_TRUE(id->bare);
  EXPECT_EQ(id->vows, 0u);
}

TEST(LookupIdentity, A404FallsBackToTheDirectoryIgnoringCase) {
  Register r;
  // A 404 leads to a directory request with limit=500. Non-objects and non-matching entries are
  // skipped, and nip05 is matched ignoring case. The first match wins ("0xc", not "0xsecond"),
  // keeps its own casing for the name, and its error member is ignored.
  r.origin.on("GET", "/api/who", Reply::json({{"error", "no"}}, 404));
  r.origin.on("GET", "/api/directory",
              Reply::json({{"entries",
                            {"not an object",
                             {{"agent", "other"}},
                             {{"nip05", "Carol@Town.Example"}, {"wallet", "0xc"}, {"error", "ignored"}},
                             {{"nip05", "carol@town.example"}, {"wallet", "0xsecond"}}}}}));
  auto id = r.lookup("carol@TOWN.example");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->name, "Carol");
  EXPECT_EQ(id->name_kind, NameKind::Sworn);
  EXPECT_EQ(id->wallet, "0xc");
  auto requests = r.origin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].query, "limit=500");

  // A directory that fails, has no entries array, or has an unreadable match: derived.
  for (Reply directory : {Reply::empty(500), Reply::json({{"entries", "x"}}),
                          Reply::json({{"entries", {{{"agent", "carol@town.example"}, {"matches", "many"}}}}})}) {
    r.origin.on("GET", "/api/directory", directory);
    auto derived = r.lookup("carol@town.example");
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->name_kind, NameKind::Address);
    EXPECT_EQ(derived->name, "carol@…mple");
  }
}

TEST(LookupIdentity, FailuresKeepTheAnsweredFlag) {
  Register r;
  // A wrong type in the who reply fails the lookup with the register's prefix, and it counts as
  // answered.
  r.origin.on("GET", "/api/who", Reply::json({{"found", {{"face", "smile"}}}}));
  auto shape = r.lookup("a");
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().message, "the register answered in a shape we do not know: found.face is not an object");
  EXPECT_TRUE(shape.error().answered);

  r.origin.on("GET", "/api/who", Reply::empty(503));
  auto status = r.lookup("a");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "the origin answered 503");
  EXPECT_TRUE(status.error().answered);

  // A blank handle fails with its own message.
  EXPECT_EQ(r.lookup("  ").error().message, "no handle to resolve");

  // The same closed-port setup as in the other tests yields an origin nothing answers on.
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  auto unreached = lookup_identity(r.client, "http://127.0.0.1:" + std::to_string(port), "a");
  ASSERT_FALSE(unreached);
  EXPECT_FALSE(unreached.error().answered);
}

TEST(IdentityOutput, TextCleansEveryValueAndAddsTheNotices) {
  Identity id;
  // Escape sequences and a newline in each value must each become one "·" in the text.
  id.name = "Mallory\x1b[1A\x1b[2Ksworn";
  id.name_kind = NameKind::Declared;
  id.face = "https://f/\x1b]0;title\x07x.png";
  id.wallet = "0xw\n";
  id.vow_id = "v1";
  id.vows = 3;
  id.bare = false;
  // More than one vow adds the ambiguity notice with the count, and a Declared name adds its own
  // notice. Lines for an absent npub or nip05 are left out.
  EXPECT_EQ(identity_text(id),
            "name    Mallory··sworn\n"
            "        self-declared — nobody checked it\n"
            "face    https://f/·x.png\n"
            "wallet  0xw·\n"
            "vow     v1\n"
            "\n⚠ This wallet swore 3 vows, so it answers to 3 names. The\n"
            "account is the WALLET — reputation and the house hang off the address,\n"
            "not off any one vow — but the wallet has no name or face of its own\n"
            "yet, so the one above is whichever vow the register picked.\n"
            "\nThis name is self-declared. It is wallet-signed, so it is THEIRS,\n"
            "but nobody checked that it is true. A sworn name lives on the\n"
            "register and cannot be set by asserting it.\n");

  const Identity bare = derived_identity(kOrigin, "npub1zzzzzzzzzzzzzzzzzzzzz");
  // A derived identity says its name is the address and adds the notice for an address with
  // nothing sworn to it.
  EXPECT_EQ(identity_text(bare),
            "name    npub1zzzzz…zzzz\n"
            "        no name set; this is the address\n"
            "face    https://o.example/api/mark/npub1zzzzzzzzzzzzzzzzzzzzz.svg\n"
            "npub    npub1zzzzzzzzzzzzzzzzzzzzz\n"
            "\nNothing is sworn to this address yet. It still has a name and a\n"
            "face — the register derives both — and no account exists to require.\n");
}

TEST(IdentityOutput, JsonHasTheElevenMembersExact) {
  Identity id;
  id.name = "ann\x1b";
  id.name_kind = NameKind::Sworn;
  id.face = "f";
  id.nip05 = "ann@x";
  id.vows = 2;
  id.bare = true;
  // All eleven members appear in key order, with absent values as null. The name keeps its raw
  // escape byte, JSON-escaped rather than cleaned. ambiguous is true here with vows at 2, and
  // sworn is true with name_kind Sworn.
  EXPECT_EQ(pretty_json(identity_json(id)),
            "{\n"
            "  \"ambiguous\": true,\n"
            "  \"bare\": true,\n"
            "  \"face\": \"f\",\n"
            "  \"name\": \"ann\\u001b\",\n"
            "  \"name_kind\": \"sworn\",\n"
            "  \"nip05\": \"ann@x\",\n"
            "  \"npub\": null,\n"
            "  \"sworn\": true,\n"
            "  \"vow_id\": null,\n"
            "  \"vows\": 2,\n"
            "  \"wallet\": null\n"
            "}");
}

}  // namespace
}  // namespace vey::hive
