// The ops that look things up or hand things over: profile, title, servers, overlay, open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_fixture.h"
#include "vey/broker/protocol.h"

namespace vey::broker {
namespace {

using testing::DoorFixture;
using testing::kAddress;
using vey::testing::Reply;

// A well-formed address with mixed-case hex, distinct from kAddress, so the address a request
// names can be told apart from the player's.
const std::string kOther = "0xABCDEF0123456789abcdef0123456789ABCDEF01";

class Lookup : public DoorFixture {
 protected:
  net::OriginClient client{Environment::fixed({}), net::AgentLimits{5, 2}};
  // The session handles requests directly, without a socket, against the fixture's shared context.
  DoorSession session{*context, client};

  // Every test starts after a successful hello as korvo, because the lookup ops are refused before
  // one.
  void SetUp() override { ASSERT_EQ(session.handle_request({{"op", "hello"}, {"game", "korvo"}})["ok"], true); }
  Json send(Json request) { return session.handle_request(request); }
};

TEST_F(Lookup, ProfileChecksTheAddress) {
  const std::string bad = "profile: address must be 0x followed by 40 hex digits";
  origin.on("GET", "/api/who", Reply::empty(404));
  struct Case {
    Json address;
    std::string reason;
  };
  // Only 0x followed by exactly 40 hex digits passes. Uppercase 0X, 39 or 41 digits, a non-hex g
  // and a number are all refused, while surrounding spaces and tabs are trimmed.
  const std::vector<Case> cases = {
      {"0X" + kOther.substr(2), bad},
      {kOther.substr(0, 41), bad},
      {kOther + "0", bad},
      {"0x" + std::string(39, 'a') + "g", bad},
      {7, bad},
      {kOther, "(ok)"},
      {"  " + kOther + "\t", "(ok)"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(send({{"op", "profile"}, {"address", address}}).value("reason", std::string("(ok)")), expected)
        << address.dump();
  }
  // Only the two accepted cases reach the origin, and the padded one is sent trimmed as the handle
  // parameter.
  const auto asked = origin.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].param("handle"), kOther);
}

TEST_F(Lookup, ProfileOutcomes) {
  // Nobody to look up.
  EXPECT_EQ(compact_json(send({{"op", "profile"}})),
            R"({"address":null,"note":"no address to look up — this launcher watches none and the request named none. )"
            R"(Anonymous is a normal state.","ok":true,"profile":null,"reachable":true})");
  // The player's own address by default; a 404 is a real answer.
  make_account(false);
  // With an account but no sworn identity, a 404 is reported as ok with a null profile, not as a
  // failure.
  origin.on("GET", "/api/who", Reply::empty(404));
  EXPECT_EQ(compact_json(send({{"op", "profile"}})),
            R"({"address":")" + std::string(kAddress) +
                R"(","note":"no sworn identity for that address. Playing unsworn is a normal state, and this is a )"
                R"(real answer rather than a failed read.","ok":true,"profile":null,"reachable":true})");

  // found.nip05 becomes handle, and source is the exact URL the session asked.
  origin.on("GET", "/api/who", Reply::json({{"found", {{"nip05", "ana@korvo"}}}}));
  const Json found = send({{"op", "profile"}, {"address", kOther}});
  EXPECT_EQ(found["source"], origin.base() + "/api/who?handle=" + kOther);
  EXPECT_EQ(found["profile"]["handle"], "ana@korvo");
  EXPECT_EQ(found["note"],
            "what the origin says about this address. `handle` is sworn; `display_name` is "
            "self-declared — draw them "
            "differently or do not draw the second.");

  // A 500 or a body that is not JSON gives a failure reason, unlike the 404 above.
  origin.on("GET", "/api/who", Reply::empty(500));
  EXPECT_EQ(send({{"op", "profile"}})["reason"],
            "the origin answered, but not with a profile — the origin answered 500");
  origin.on("GET", "/api/who", Reply::text("<html>"));
  EXPECT_TRUE(send({{"op", "profile"}})["reason"].get<std::string>().starts_with(
      "the origin answered, but not with a profile — the reply is not JSON: "));

  // Nothing is expected to answer on this address. The reason must read differently from both a
  // 404 and a bad reply, and the transport error in its middle is not checked.
  context->host = "http://127.0.0.1:1";
  const std::string unreachable = send({{"op", "profile"}})["reason"];
  EXPECT_TRUE(
      unreachable.starts_with("could not reach the origin, so this launcher cannot say whether that address "
                              "has a profile or not — "))
      << unreachable;
  EXPECT_TRUE(unreachable.ends_with(". That is not the same as having none.")) << unreachable;
}

TEST(ProfileTranslation, MapsTheOriginsAnswer) {
  const Json root = parse_json(R"({
    "authoritative": false, "matches": 3,
    "subject": {"wallet": "0xSUBJECT", "identities": "two"},
    "found": {"wallet": "0xFOUND", "nip05": "ana@korvo", "sandbox": true, "npub": "npub1x", "vow_id": 9,
              "agent": "Ana", "face": {"hue": 3}, "avatar": "//img/ana.png", "kind": "player",
              "reputation": {"at": "/rep/ana"}, "conduct": {"vow": ""},
              "reach": {"in_the_hive": true, "tip": "tip/ana"}}})")
                        .value();
  // A non-authoritative answer. The address comes from found.wallet. identities comes from matches
  // because subject.identities is not a number. display_name comes from agent. sworn stays false
  // despite the nip05. Relative links, with or without a leading slash, are placed under /api, and
  // the achievements, holdings and items links are built from the address.
  EXPECT_EQ(compact_json(translate_profile(root, "0xASKED")),
            R"({"address":"0xFOUND","authoritative":false,"avatar":"/api/img/ana.png","display_name":"Ana",)"
            R"("face":{"hue":3},"handle":"ana@korvo","identities":3,"in_the_hive":true,"kind":"player",)"
            R"("links":{"achievements":"/api/achievements/of/0xFOUND","holdings":"/api/holdings/0xFOUND",)"
            R"("items":"/api/items/of/0xFOUND","reputation":"/api/rep/ana","tip":"/api/tip/ana","vow":null},)"
            R"("npub":"npub1x","sandbox":true,"sworn":false,"vow_id":null})");

  // An empty answer falls back to the asked address, one identity, authoritative true and nulls
  // for every optional field. Links not built from the address are null.
  EXPECT_EQ(compact_json(translate_profile(Json::object(), "0xASKED")),
            R"({"address":"0xASKED","authoritative":true,"avatar":null,"display_name":null,"face":null,)"
            R"("handle":null,"identities":1,"in_the_hive":false,"kind":null,)"
            R"("links":{"achievements":"/api/achievements/of/0xASKED","holdings":"/api/holdings/0xASKED",)"
            R"("items":"/api/items/of/0xASKED","reputation":null,"tip":null,"vow":null},)"
            R"("npub":null,"sandbox":false,"sworn":false,"vow_id":null})");

  const Json partial =
      parse_json(
          R"({"found": {"nip05": "bo@x", "sandbox": "yes"}, "subject": {"wallet": "0xS", "identities": 2}, "matches": 5})")
          .value();
  // With no found.wallet, the subject's wallet is used. A numeric subject.identities beats
  // matches. Missing authoritative counts as true, so the nip05 makes it sworn. A sandbox given as
  // the string yes counts as false.
  const Json out = translate_profile(partial, "0xASKED");
  EXPECT_EQ(out["address"], "0xS");
  EXPECT_EQ(out["identities"], 2);
  EXPECT_EQ(out["sworn"], true);
  EXPECT_EQ(out["sandbox"], false);
}

TEST_F(Lookup, TitleAndServersNameTheOriginsUrls) {
  const std::string manifest = origin.base() + "/api/launcher/manifest/";
  // title only builds the manifest URL from the slug, which defaults to the hello name.
  EXPECT_EQ(
      compact_json(send({{"op", "title"}})),
      R"({"note":"fetch it yourself; the launcher does not proxy it","ok":true,"url":")" + manifest + R"(korvo"})");
  EXPECT_EQ(send({{"op", "title"}, {"slug", "orbit_2"}})["url"], manifest + "orbit_2");
  EXPECT_TRUE(origin.requests().empty());  // title fetches nothing

  const Json doc{{"format", "vey-manifest-v1"},
                 {"slug", "korvo"},
                 {"name", "Korvo"},
                 {"builds", Json::array()},
                 {"servers", {{"url", "/shards/korvo.json"}}}};
  origin.on("GET", "/api/launcher/manifest/korvo", Reply::json(doc));
  // servers fetches the manifest and resolves its relative servers.url against the origin.
  EXPECT_EQ(compact_json(send({{"op", "servers"}})),
            R"({"note":"fetch it yourself; the launcher does not proxy it","ok":true,"url":")" + origin.base() +
                R"(/shards/korvo.json"})");
  Json bare = doc;
  bare.erase("servers");
  origin.on("GET", "/api/launcher/manifest/bare", Reply::json(bare));
  EXPECT_EQ(send({{"op", "servers"}, {"slug", "bare"}})["reason"], "no shard list url is published for bare");
  // A manifest without servers and a slug the test origin has no route for get the same reason.
  EXPECT_EQ(send({{"op", "servers"}, {"slug", "gone"}})["reason"], "no shard list url is published for gone");
}

TEST_F(Lookup, SlugsThatAreNotSlugsNeverReachAUrl) {
  // Path traversal, a query string, an empty slug and a number are refused by all three ops. The
  // empty request log shows that no URL was fetched.
  for (const std::string op : {"title", "servers", "overlay"}) {
    for (const Json& slug : {Json("../admin"), Json("a?b=c"), Json(""), Json(5)}) {
      const Json reply = send({{"op", op}, {"slug", slug}});
      EXPECT_EQ(reply["ok"], false) << op << " " << slug.dump();
      EXPECT_TRUE(reply["reason"].get<std::string>().ends_with(
          " is not a slug — letters, digits, dash and underscore, up to 64 characters"));
    }
  }
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(Lookup, OverlayGathersEverything) {
  make_pairing();
  const std::string consent =
      R"("consent":{"drawn_by":"the launcher","note":"this process asks the player, in its own window. A game that )"
      R"(draws its own approval dialog is drawing a forgery — display freely, never approve."})";
  // With a pairing and no account, the overlay reports the paired address and the browser-paired
  // signer. servers is null until the manifest publishes a url.
  EXPECT_EQ(compact_json(send({{"op", "overlay"}})),
            R"({"ok":true,"overlay":{"address":")" + std::string(testing::kPairedAddress) + R"(",)" + consent +
                R"(,"host":")" + origin.base() + R"(","signer":"browser-paired","title":{"manifest":")" +
                origin.base() + R"(/api/launcher/manifest/korvo","servers":null,"slug":"korvo"}}})");
  origin.on(
      "GET", "/api/launcher/manifest/korvo",
      Reply::json({{"slug", "korvo"}, {"builds", Json::array()}, {"servers", {{"url", "https://s.example/k.json"}}}}));
  // An absolute servers url is passed through unchanged.
  EXPECT_EQ(send({{"op", "overlay"}})["overlay"]["title"]["servers"], "https://s.example/k.json");
}

TEST_F(Lookup, OpenIsHttpsOnly) {
  EXPECT_EQ(send({{"op", "open"}})["reason"], "open needs a url");
  EXPECT_EQ(send({{"op", "open"}, {"url", 3}})["reason"], "open needs a url");
  EXPECT_EQ(send({{"op", "open"}, {"url", "http://korvo.example"}})["reason"],
            "open is https only, got http://korvo.example");
  // Only a lowercase https scheme is accepted, so uppercase HTTPS is refused like http.
  EXPECT_EQ(send({{"op", "open"}, {"url", "HTTPS://korvo.example"}})["ok"], false);
  EXPECT_EQ(compact_json(send({{"op", "open"}, {"url", "https://korvo.example/guide"}})), R"({"ok":true})");
  // The accepted url goes to context->open_url, whose calls the fixture records.
  EXPECT_EQ(recorded_opens(), std::vector<std::string>{"https://korvo.example/guide"});
  context->open_url = [](const std::string&) -> Status { return fail("No such file or directory"); };
  // The open_url hook's failure message is carried into the reason.
  EXPECT_EQ(send({{"op", "open"}, {"url", "https://x.example"}})["reason"],
            "could not open a browser: No such file or directory");
}

}  // namespace
}  // namespace vey::broker
