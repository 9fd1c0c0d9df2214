/*
 * Tests how a title's manifest is parsed, checked and made usable. parse_manifest turns JSON into
 * a Manifest or an exact error text. resolve_links then rewrites links against a base that
 * scheme_and_host derives, and select_build picks one build for a platform and kind. resolve_title
 * ties these together: a local file named like the slug wins over the origin. Expected error
 * strings are compared exactly, so any change of wording in the parser must be mirrored here.
 */
#include <array>

#include <gtest/gtest.h>

#include "vey/depot/manifest.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"

namespace vey::depot {
namespace {

// The result is dereferenced unchecked, so every text given here must be valid JSON; the manifest
// rules under test start only after parsing succeeds.
Json doc(std::string_view text) {
  return *parse_json(text);
}

TEST(ParseManifest, RulesAndErrors) {
  struct Case {
    const char* json;
    const char* error;  // empty: parses
  };
  // The rows show the rules. The slug is trimmed and may hold non-ASCII letters, underscores and
  // hyphens, but not spaces or slashes. A numeric manifest_version of 2 or -1 is refused, while
  // the string "2" parses. A slug that is not a string reports an empty name, and a missing kind
  // reports an empty kind, hence two spaces. In the last row the non-object entry 3 and the valid
  // native build pass, and the error comes from the third entry.
  const std::array cases{
      Case{R"({"slug":"korvo"})", ""},
      Case{R"({"slug":"  korvo  ","manifest_version":"2"})", ""},
      Case{R"({"slug":"korvo","manifest_version":1})", ""},
      Case{R"({"slug":"Kørvø_2-b"})", ""},
      Case{R"([1])", "manifest is not an object"},
      Case{R"({"slug":"korvo","manifest_version":2})", "manifest_version 2 — this launcher speaks 1"},
      Case{R"({"slug":"korvo","manifest_version":-1})", "manifest_version -1 — this launcher speaks 1"},
      Case{R"({"slug":""})", "bad slug: "},
      Case{R"({"slug":7})", "bad slug: "},
      Case{R"({"slug":"a b"})", "bad slug: a b"},
      Case{R"({"slug":"a/b"})", "bad slug: a/b"},
      Case{R"({"slug":"k","builds":[{"kind":"apk"}]})", "unknown build kind apk in k"},
      Case{R"({"slug":"k","builds":[{"platform":"linux-x86_64"}]})", "unknown build kind  in k"},
      Case{R"({"slug":"k","builds":[{"kind":"native","platform":"amiga"}]})", "unknown platform amiga in k"},
      Case{R"({"slug":"k","builds":[3,{"kind":"native"},{"kind":"x"}]})", "unknown build kind x in k"},
  };
  for (const auto& [json, error] : cases) {
    auto m = parse_manifest(doc(json));
    if (*error == '\0') {
      EXPECT_TRUE(m) << json << ": " << m.error();
    } else {
      ASSERT_FALSE(m) << json;
      EXPECT_EQ(m.error(), error);
    }
  }
}

// Members of the wrong JSON type fall back to defaults instead of failing the parse. A numeric
// publisher becomes empty, a string source_required stays true, an array notary is absent, and a
// negative bytes and a numeric depot are dropped. A missing platform becomes "any", name copies
// the trimmed slug and state defaults to "in-build".
TEST(ParseManifest, DefaultsAndWrongTypes) {
  auto m = parse_manifest(doc(R"({"slug":" korvo ","publisher":3,"source_required":"no",
      "servers":{"url":"/s.json"},"notary":[1],
      "builds":[{"kind":"native","bytes":-5,"version":"1.0","depot":7}]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->slug, "korvo");
  EXPECT_EQ(m->name, "korvo");
  EXPECT_EQ(m->publisher, "");
  EXPECT_EQ(m->state, "in-build");
  EXPECT_TRUE(m->source_required);
  EXPECT_FALSE(m->notary);
  EXPECT_EQ(m->servers_url, "/s.json");
  ASSERT_EQ(m->builds.size(), 1u);
  EXPECT_EQ(m->builds[0].platform, "any");
  EXPECT_FALSE(m->builds[0].bytes);
  EXPECT_FALSE(m->builds[0].depot);
  EXPECT_EQ(m->builds[0].version, "1.0");
  EXPECT_FALSE(m->builds[0].available());
}

// A root-relative depot gains the base, while a bare relative path and a scheme-relative "//" link
// are both cleared, as is the scheme-relative servers url. Browser urls that already carry a
// scheme are kept, plain http included.
TEST(ResolveLinks, KeptDroppedAndMadeAbsolute) {
  auto m = parse_manifest(doc(R"({"slug":"k","servers":{"url":"//cdn/s.json"},"builds":[
      {"kind":"native","depot":"/depots/korvo.json"},
      {"kind":"native","depot":"depots/x.json"},
      {"kind":"native","depot":"//cdn/x.json"},
      {"kind":"browser","url":"http://plain/page"},
      {"kind":"browser","url":"https://x/y"}]})"));
  ASSERT_TRUE(m);
  resolve_links(*m, "https://origin.test");
  EXPECT_EQ(m->builds[0].depot, "https://origin.test/depots/korvo.json");
  EXPECT_FALSE(m->builds[1].depot);
  EXPECT_FALSE(m->builds[2].depot);
  EXPECT_EQ(m->builds[3].url, "http://plain/page");
  EXPECT_EQ(m->builds[4].url, "https://x/y");
  EXPECT_FALSE(m->servers_url);
}

// The scheme, host and any port are kept, and everything from the first slash after the host is
// dropped, so a trailing run of slashes gives the same base.
TEST(SchemeAndHost, Table) {
  const std::array<std::pair<const char*, const char*>, 4> cases{{
      {"https://a.b/c/d", "https://a.b"},
      {"https://a.b:8/", "https://a.b:8"},
      {"https://a.b//", "https://a.b"},
      {"http://h", "http://h"},
  }};
  for (const auto& [url, base] : cases) EXPECT_EQ(scheme_and_host(url), base);
}

// Across these rows, select_build filters by kind, or takes any kind when kind is empty, and never
// returns another platform. It ranks an available build over an unavailable one, then an exact
// platform over "any", then native over browser, then the earlier of equals. If only unavailable
// matches exist, one is still returned.
TEST(SelectBuild, Ordering) {
  auto b = [](const char* kind, const char* platform, bool available, const char* tag) {
    Build x;
    x.kind = kind;
    x.platform = platform;
    // The conditional chooses which member to assign, so a native build becomes available through
    // depot and any other kind through url.
    if (available) (std::string(kind) == "native" ? x.depot : x.url) = "https://x/" + std::string(tag);
    x.version = tag;
    return x;
  };
  struct Case {
    std::vector<Build> builds;
    const char* kind;
    const char* expected;  // version tag, or "" for none
  };
  const std::array cases{
      Case{{b("native", "any", true, "any"), b("native", "linux-x86_64", true, "exact")}, "native", "exact"},
      Case{{b("native", "linux-x86_64", false, "exact"), b("native", "any", true, "any")}, "native", "any"},
      Case{
          {b("native", "linux-x86_64", true, "first"), b("native", "linux-x86_64", true, "second")}, "native", "first"},
      Case{{b("browser", "any", true, "web"), b("native", "any", true, "nat")}, "", "nat"},
      Case{{b("browser", "any", true, "web"), b("native", "any", false, "nat")}, "", "web"},
      Case{{b("native", "win-x86_64", true, "win")}, "native", ""},
      Case{{b("native", "linux-x86_64", false, "only")}, "native", "only"},
      Case{{b("browser", "any", true, "web")}, "native", ""},
  };
  for (const auto& [builds, kind, expected] : cases) {
    auto chosen = select_build(builds, "linux-x86_64", kind);
    if (*expected == '\0') {
      EXPECT_FALSE(chosen);
    } else {
      ASSERT_TRUE(chosen) << expected;
      EXPECT_EQ(chosen->version, expected);
    }
  }
}

TEST(ResolveTitle, FileWinsSlugFetchesUrlBase) {
  testing::FakeOrigin origin;
  const std::string manifest =
      R"({"slug":"korvo","name":"Korvo","builds":[{"kind":"native","depot":"/depots/korvo.json"}]})";
  origin.on("GET", "/api/launcher/manifest/korvo", testing::Reply::text(manifest, 200, "application/json"));
  origin.on("GET", "/titles/korvo.json", testing::Reply::text(manifest, 200, "application/json"));
  origin.on("GET", "/api/launcher/manifest/ghost", testing::Reply::json({{"error", "nope"}}, 404));
  net::OriginClient client;

  // A slug is read from the origin; its links resolve against the origin.
  auto m = resolve_title("korvo", origin.base(), client);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->builds[0].depot, origin.base() + "/depots/korvo.json");

  // An http URL is fetched like an https one; links resolve against its scheme and host.
  auto by_url = resolve_title(origin.base() + "/titles/korvo.json", "https://origin.test", client);
  ASSERT_TRUE(by_url) << by_url.error();
  EXPECT_EQ(by_url->builds[0].depot, origin.base() + "/depots/korvo.json");

  // A file named like a slug wins over the origin, and resolves against the origin.
  testing::Sandbox box;
  box.write("korvo", R"({"slug":"fromfile","builds":[{"kind":"native","depot":"/d.json"}]})");
  std::error_code ec;
  // A bare name is looked up as a file relative to the working directory. The directory is
  // restored right after the call, before any ASSERT could return early and leave later tests
  // running inside the sandbox.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(box.root());
  auto from_file = resolve_title("korvo", "https://origin.test", client);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->slug, "fromfile");
  EXPECT_EQ(from_file->builds[0].depot, "https://origin.test/d.json");

  auto missing = resolve_title("ghost", origin.base(), client);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the origin answered 404");
}

TEST(ResolveTitle, NotATitle) {
  net::OriginClient client;
  for (const char* title : {"", "a b", "../x.json"}) {
    auto m = resolve_title(title, "https://o.test", client);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), std::string(title) +
                             " is not a slug, a file, or an https url. Try `vey games` to see what "
                             "https://o.test serves.");
  }
  // Port 1 on loopback is expected to refuse the connection; only the prefix is checked because
  // the rest of the text comes from the network layer.
  auto unreachable = resolve_title("http://127.0.0.1:1/m.json", "https://o.test", client);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("could not reach http://127.0.0.1:1/m.json — ")) << unreachable.error();
  testing::Sandbox box;
  box.write("bad.json", "{");
  auto bad = resolve_title(box.path("bad.json").string(), "https://o.test", client);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with(box.path("bad.json").string() + ": ")) << bad.error();
}

}  // namespace
}  // namespace vey::depot
