// `vey who` and the hive reads as a person runs them, in-process against a fake origin.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "vey/launcher/args.h"
#include "vey/launcher/cli.h"
#include "vey/launcher/settings.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::launcher {
namespace {

using testing::FakeOrigin;
using testing::Reply;

// One command run: its exit status, where -1 means not yet set, and the text of both streams.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

struct CommandFixture {
  // Serves routes registered with on() and keeps every request for later checks.
  FakeOrigin origin;
  testing::Sandbox box;
  // Only HOME is set, inside the sandbox; tests add variables such as VEY_WALLET on top.
  std::map<std::string, std::string> vars{{"HOME", box.path("home").string()}};

  // Puts --host and the fake origin's base first. Flags are read anywhere, so the order of the
  // rest is unchanged.
  std::vector<std::string> with_host(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--host", origin.base()});
    return args;
  }
  // Runs the full CLI with who as the command word, so parsing, settings and error printing all
  // take part.
  Ran who(std::vector<std::string> args) const {
    const Environment env = Environment::fixed(vars);
    std::istringstream in;
    std::ostringstream out, err;
    args.insert(args.begin(), "who");
    Ran ran;
    ran.status = run_cli(with_host(args), env, in, out, err, false);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
  }
  // The reading side of `vey hive`, called the way the hive dispatcher calls it.
  Ran hive(std::vector<std::string> args) const {
    const Environment env = Environment::fixed(vars);
    args.insert(args.begin(), "hive");
    auto parsed = parse_args(with_host(args));
    EXPECT_TRUE(parsed) << parsed.error();
    const Settings settings = compute_settings(*parsed, env);
    std::istringstream in;
    std::ostringstream out, err;
    Context ctx(*parsed, settings, env, in, out, err, false);
    Outcome outcome = run_hive_reading(ctx);
    // A failed Outcome carries its message instead of writing it to err, so that message is
    // returned as err with status 1.
    return {outcome ? *outcome : 1, out.str(), outcome ? err.str() : outcome.error()};
  }
};

// Starts a fake origin only to learn its port, then lets it close, so the URL points at a port
// this listener has left.
std::string closed_origin() {
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

TEST(WhoCommand, TheWordWinsAndAHostileDeclaredNameCannotPassItselfOff) {
  CommandFixture f;
  // VEY_WALLET and --wallet are both set, but the word given is what gets looked up.
  f.vars["VEY_WALLET"] = "0xenv";
  // The display name carries escape sequences. They print as dots, so the claim after them stays
  // visibly part of the self-declared name.
  f.origin.on(
      "GET", "/api/who",
      Reply::json(
          {{"found", {{"face", {{"display_name", "eve\x1b[1A\x1b[2Ksworn on the register"}}}, {"wallet", "0xabc"}}},
           {"matches", 1}}));
  Ran ran = f.who({"eve", "--wallet", "0xflag"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "name    eve··sworn on the register\n"
            "        self-declared — nobody checked it\n"
            "face    " +
                f.origin.base() +
                "/api/mark/eve.svg\n"
                "wallet  0xabc\n"
                "\nThis name is self-declared. It is wallet-signed, so it is THEIRS,\n"
                "but nobody checked that it is true. A sworn name lives on the\n"
                "register and cannot be set by asserting it.\n");
  // The word goes to the register as the handle query.
  EXPECT_EQ(f.origin.requests().at(0).query, "handle=eve");

  // Without a word: --wallet, then VEY_WALLET.
  f.who({"--wallet", "0xflag"});
  f.who({});
  auto requests = f.origin.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].query, "handle=0xflag");
  EXPECT_EQ(requests[2].query, "handle=0xenv");
}

TEST(WhoCommand, JsonIsExactAndUnfiltered) {
  CommandFixture f;
  f.origin.on("GET", "/api/who", Reply::json({{"error", "unknown"}}));
  // Even with the origin's error answer, the JSON record is complete. The address is shortened for
  // name to 0x plus four digits at each end, and reported with name_kind address and no vows.
  Ran ran = f.who({"0x52908400098527886E0F7030069857D2E4169EE7", "--json"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "{\n  \"ambiguous\": false,\n  \"bare\": true,\n  \"face\": \"" + f.origin.base() +
                         "/api/mark/0x52908400098527886E0F7030069857D2E4169EE7.svg\",\n  \"name\": \"0x5290…9EE7\",\n"
                         "  \"name_kind\": \"address\",\n  \"nip05\": null,\n  \"npub\": null,\n  \"sworn\": false,\n"
                         "  \"vow_id\": null,\n  \"vows\": 0,\n"
                         "  \"wallet\": \"0x52908400098527886E0F7030069857D2E4169EE7\"\n}\n");
}

TEST(WhoCommand, Failures) {
  CommandFixture f;
  f.origin.on("GET", "/api/who", Reply::empty(500));
  // A 500 is reported as the origin's answer. A wrongly typed matches names both the field and the
  // type it needed.
  EXPECT_EQ(f.who({"x"}).err, "vey: the origin answered 500\n");
  f.origin.on("GET", "/api/who", Reply::json({{"matches", "three"}}));
  EXPECT_EQ(f.who({"x"}).err,
            "vey: the register answered in a shape we do not know: matches is not an unsigned 32-bit integer\n");
  // With no word, no --wallet and no VEY_WALLET, the run fails with status 1.
  Ran none = f.who({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "vey: no handle, and no wallet is set — pass one, use --wallet, or set VEY_WALLET\n");

  const Environment env = Environment::fixed(f.vars);
  std::istringstream in;
  std::ostringstream out, err;
  // An unreachable register gets its own wording, distinct from a register that answered badly.
  const std::vector<std::string> args = {"--host", closed_origin(), "who", "x"};
  EXPECT_EQ(run_cli(args, env, in, out, err, false), 1);
  EXPECT_TRUE(err.str().starts_with("vey: could not reach the register — ")) << err.str();
}

TEST(HiveReading, WordsPickTheRead) {
  CommandFixture f;
  f.origin.on("GET", "/api/hive/room", Reply::json({{"scope", "the town"}, {"relay", "wss://r"}}));
  f.origin.on("GET", "/api/hive/channels", Reply::json({{"relay", nullptr}}));
  f.origin.on("GET", "/api/hive/voice", Reply::json({{"composed", 2}}));

  // No word, read, chatter, and read with an empty --room all give the default room read with
  // limit 20.
  for (std::vector<std::string> words : {std::vector<std::string>{}, {"read"}, {"chatter"}, {"read", "--room", ""}}) {
    Ran ran = f.hive(words);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "the town · relay wss://r\nnothing said here yet\n");
  }
  EXPECT_EQ(f.hive({"rooms"}).out, "relay none posted\nthe hive posted no rooms\n");
  // A voice --limit of 0 is raised to 1.
  EXPECT_EQ(f.hive({"voice", "--limit", "0"}).out,
            "the beekeeper's outbox — 2 composed, 0 queued\n\n· = not yet carried by a relay\n");
  // A room-read limit of 5000 is capped at 200.
  f.hive({"read", "--room", "lobby", "--limit", "5000"});
  // A bare --room selects the room read. Its space, & and = are percent-encoded, so the value
  // cannot add a query parameter.
  f.hive({"--room", "a b&limit=1"});

  std::vector<std::string> queries;
  for (const auto& r : f.origin.requests()) queries.push_back(r.path + "?" + r.query);
  EXPECT_EQ(queries, (std::vector<std::string>{
                         "/api/hive/room?limit=20", "/api/hive/room?limit=20", "/api/hive/room?limit=20",
                         "/api/hive/room?limit=20", "/api/hive/channels?", "/api/hive/voice?limit=1",
                         "/api/hive/room?limit=200&room=lobby", "/api/hive/room?limit=20&room=a%20b%26limit%3D1"}));
}

TEST(HiveReading, FailuresAreWordedByWhetherTheHiveAnswered) {
  CommandFixture f;
  // A message whose id is a number fails as a shape error that names the path messages[0].id.
  f.origin.on("GET", "/api/hive/room", Reply::json({{"messages", {{{"id", 5}}}}}));
  f.origin.on("GET", "/api/hive/voice", Reply::empty(502));
  EXPECT_EQ(f.hive({}).err, "the hive answered in a shape we do not know: messages[0].id is not a string");
  EXPECT_EQ(f.hive({"voice"}).err, "the origin answered 502");

  const Environment env = Environment::fixed(f.vars);
  auto parsed = parse_args(std::vector<std::string>{"--host", closed_origin(), "hive", "rooms"});
  ASSERT_TRUE(parsed);
  const Settings settings = compute_settings(*parsed, env);
  std::istringstream in;
  std::ostringstream out, err;
  Context ctx(*parsed, settings, env, in, out, err, false);
  // Against a closed port, run_hive_reading fails its Outcome with an unreachable message instead
  // of a shape or origin error.
  auto outcome = run_hive_reading(ctx);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("could not reach the hive — ")) << outcome.error();
}

}  // namespace
}  // namespace vey::launcher
