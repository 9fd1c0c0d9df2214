// Every document another party writes, nested 100,000 levels deep: each reader ends in its own
// error (or its documented fallback), never in a stack overflow.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vey/depot/catalog.h"
#include "vey/depot/depot_document.h"
#include "vey/depot/manifest.h"
#include "vey/depot/receipt.h"
#include "vey/depot/session.h"
#include "vey/depot/shard_list.h"
#include "vey/depot/update.h"
#include "vey/net/pairing.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/local_account.h"
#include "vey/vault/website_signin.h"

namespace vey::depot {
namespace {
using testing::FakeOrigin;
using testing::Reply;

// This is far past the 128-level limit named in the errors, and deep enough to strain a recursive
// reader's stack.
constexpr std::size_t kLevels = 100'000;
// The part of each parser error that the cases below look for.
constexpr std::string_view kTooDeep = "nested deeper than 128 levels";

// An object whose member "x" holds arrays nested `levels` deep.
std::string deep_member(std::size_t levels = kLevels) {
  // deep_member(2) gives {"slug":"korvo","x":[[]]}. The text is 21 bytes plus two per level, so
  // 100,000 levels make 200,021 bytes.
  return R"({"slug":"korvo","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Yields an empty string on success. No expected text is empty, so a reader that accepts the
// document fails the find below.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : result.error();
}

TEST(DeepJson, EveryReaderRefusesWithoutCrashing) {
  FakeOrigin origin;
  testing::Sandbox box;
  net::OriginClient client;
  const std::string deep = deep_member();
  const std::string base = origin.base();
  // One deep body serves the title manifest, the catalog, a depot and a sign-in challenge.
  for (const char* path :
       {"/api/launcher/manifest/korvo", "/api/launcher/manifests", "/deep.json", "/api/signin/ABCD2345/challenge"}) {
    origin.on("GET", path, Reply::text(deep, 200, "application/json"));
  }
  origin.on("POST", "/api/signer/start", Reply::text(deep, 200, "application/json"));
  // A valid manifest whose only build is a native build for any platform, with its depot at the
  // deep document. The depot is therefore reached only through check_update.
  origin.on("GET", "/manifest-with-deep-depot.json",
            Reply::json({{"manifest_version", 1},
                         {"slug", "korvo"},
                         {"name", "Korvo"},
                         {"builds", {{{"kind", "native"}, {"platform", "any"}, {"depot", base + "/deep.json"}}}}}));
  // The install receipt, the sessions file and a loose file all hold the deep text. The loose file
  // is read in turn as a manifest, a depot, a keystore and a pairing file.
  box.write("games/korvo/1/.vey-install.json", deep);
  box.write("state/sessions.json", deep);
  const auto file = box.write("deep.json", deep);

  struct Case {
    const char* reader;
    std::function<std::string()> error;  // the reader's error text ("" when it accepted)
    std::string expected;                // the whole text, or a part of it that names the document
  };
  // deep_member(30'000) is 60,021 bytes, under the 65,536-byte shard list cap. deep_member(2'000)
  // is 4,021 bytes, under the 4,096-byte status cap. Those two cases therefore hit the depth check
  // rather than the size check.
  const Case cases[] = {
      {"manifest file", [&] { return error_of(load_json(file.string(), client)); },
       file.string() + ": " + std::string(kTooDeep)},
      {"manifest from the origin", [&] { return error_of(resolve_title("korvo", base, client)); },
       "the reply is not JSON: " + std::string(kTooDeep)},
      {"depot file", [&] { return error_of(load_depot_json(file.string(), client)); },
       "the depot at " + file.string() + " is not JSON: " + std::string(kTooDeep)},
      {"published depot",
       [&] {
         auto manifest = resolve_title(base + "/manifest-with-deep-depot.json", base, client);
         // If the manifest itself failed, its error is checked instead, and that text would not
         // match the depot error.
         return manifest ? check_update(*manifest, "linux-x86_64", box.path("games"), true, client).reason()
                         : error_of(manifest);
       },
       "the depot at " + base + "/deep.json is not JSON: " + std::string(kTooDeep)},
      {"catalog", [&] { return error_of(fetch_catalog(base, client)); },
       "the reply is not JSON: " + std::string(kTooDeep)},
      {"receipt", [&] { return error_of(read_receipt(box.path("games/korvo/1"))); },
       "unreadable receipt: " + std::string(kTooDeep)},
      // Shard lists and status documents have byte caps that 100,000 levels pass; as deep as
      // fits under the cap, they reach the parser.
      {"shard list", [&] { return error_of(parse_shard_list(deep)); }, "over the 65536-byte cap"},
      {"shard list under its cap", [&] { return error_of(parse_shard_list(deep_member(30'000))); },
       "the shard list did not parse: " + std::string(kTooDeep)},
      {"shard status", [&] { return error_of(parse_shard_status(deep)); }, "over the 4096-byte cap"},
      {"shard status under its cap", [&] { return error_of(parse_shard_status(deep_member(2'000))); },
       "status: " + std::string(kTooDeep)},
      {"keystore", [&] { return error_of(vault::LocalAccount::open(file).unlock("pass")); },
       file.string() + " is not JSON: " + std::string(kTooDeep)},
      {"pairing reply", [&] { return error_of(net::start_pairing(client, base)); },
       "the origin's answer to starting a pairing is not JSON"},
      {"sign-in reply", [&] { return error_of(vault::request_challenge(client, base, "ABCD2345")); },
       "the reply is not JSON: " + std::string(kTooDeep)},
  };
  // SCOPED_TRACE adds the reader's name to any failure in this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const std::string error = c.error();
    // A substring match, since most errors carry more text around the depth message.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // Readers whose documented fallback is "nothing there".
  EXPECT_TRUE(load_sessions(box.path("state")).empty());
  // The pairing file reads as absent.
  EXPECT_FALSE(net::read_pairing(file));
  // Opening the keystore does not fail outright; it just has no address.
  EXPECT_FALSE(vault::LocalAccount::open(file).address);
  // The deep receipt in games/korvo/1 keeps that install from being listed.
  EXPECT_TRUE(scan_installs(box.path("games")).empty());
}

}  // namespace
}  // namespace vey::depot
