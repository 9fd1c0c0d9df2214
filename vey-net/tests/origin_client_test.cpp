#include "vey/net/origin_client.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vey/testing/fake_origin.h"
#include "vey/testing/recording_proxy.h"
#include "vey/testing/sandbox.h"

namespace vey::net {
namespace {

using testing::FakeOrigin;
using testing::Reply;
using namespace std::chrono_literals;

// A port nothing listens on: bound, never listened to, closed again.
std::string closed_port_url() {
  int port = 0;
  {
    FakeOrigin gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port) + "/x";
}

Environment no_proxy_env() {
  return Environment::fixed({});
}

TEST(GetJson, ParsesAJsonReply) {
  FakeOrigin origin;
  origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.2"}}}}));
  OriginClient client(no_proxy_env());
  OriginReply reply = client.get_json(origin.base() + "/api/launcher");
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.answered);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.message, "");
  ASSERT_TRUE(reply.json);
  EXPECT_EQ((*reply.json)["client"]["version"], "0.6.2");

  auto seen = origin.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("User-Agent"), "vey-launcher/0.6.1");
}

// Every way a GET can end, with the words the caller gets.
TEST(GetJson, FailuresTable) {
  FakeOrigin origin;
  origin.on("GET", "/missing", Reply::json({{"error", "no such title"}}, 404));
  origin.on("GET", "/broken", Reply::text("oops", 500));
  origin.on("GET", "/page", Reply::html("<!doctype html><p>hello</p>"));
  origin.on("GET", "/cap", Reply::bytes(kBodyCap));
  origin.on("GET", "/over", Reply::bytes(kBodyCap + 1));

  struct Case {
    const char* path;
    bool answered;
    std::optional<long> status;
    std::string message_prefix;
  };
  const std::array cases{
      Case{"/missing", true, 404, "the origin answered 404"},
      Case{"/broken", true, 500, "the origin answered 500"},
      Case{"/page", true, 200, "the reply is not JSON: "},
      Case{"/cap", true, 200, "the reply is not JSON: "},  // read in full, then not JSON
      Case{"/over", true, 200, "could not read the reply: "},
  };
  OriginClient client(no_proxy_env());
  for (const auto& [path, answered, status, prefix] : cases) {
    SCOPED_TRACE(path);
    OriginReply reply = client.get_json(origin.base() + path);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.json);
    EXPECT_EQ(reply.answered, answered);
    EXPECT_EQ(reply.status, status);
    EXPECT_TRUE(reply.message.starts_with(prefix)) << reply.message;
    EXPECT_EQ(reply.message.find('\n'), std::string::npos) << reply.message;
  }
  // A 4xx is worded as the status alone, whatever the body says.
  EXPECT_EQ(client.get_json(origin.base() + "/missing").message, "the origin answered 404");
}

TEST(GetJson, NeverReachedIsNotAnswered) {
  OriginClient client(no_proxy_env());
  OriginReply reply = client.get_json(closed_port_url());
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.answered);
  EXPECT_FALSE(reply.status);
  EXPECT_FALSE(reply.message.empty());
}

TEST(GetJson, StalledServerHitsTheTimeLimit) {
  FakeOrigin origin;
  origin.on("GET", "/slow", Reply{.body = "{}", .delay = 5s});
  OriginClient client(no_proxy_env(), AgentLimits{.normal_seconds = 0.3, .quick_seconds = 0.3});
  auto start = std::chrono::steady_clock::now();
  OriginReply reply = client.get_json(origin.base() + "/slow");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_FALSE(reply.answered);
  EXPECT_FALSE(reply.message.empty());

  // Headers arrive, then the body stalls: answered, but the reply could not be read.
  origin.on("GET", "/stall", Reply{.body = "{}", .body_delay = 5s});
  OriginReply stalled = client.get_json(origin.base() + "/stall");
  EXPECT_TRUE(stalled.answered);
  EXPECT_EQ(stalled.status, 200);
  EXPECT_TRUE(stalled.message.starts_with("could not read the reply: ")) << stalled.message;
}

}  // namespace
}  // namespace vey::net

namespace vey::net {
namespace {

TEST(PostJson, SendsCompactJsonAndReadsEveryStatus) {
  FakeOrigin origin;
  origin.on("POST", "/api/signer/start", Reply::json({{"code", "ABCD"}}));
  origin.on("POST", "/refused", Reply::json({{"error", "that pairing has expired"}}, 404));
  origin.on("POST", "/refused-number", Reply::json({{"error", 7}}, 403));
  origin.on("POST", "/refused-text", Reply::text("nope", 409));
  origin.on("POST", "/empty", Reply::empty(204));
  origin.on("POST", "/html", Reply::html("<p>hi</p>"));
  OriginClient client(no_proxy_env());

  OriginReply ok = client.post_json(origin.base() + "/api/signer/start", {{"b", 2}, {"a", 1}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.message, "");
  auto sent = origin.requests().back();
  EXPECT_EQ(sent.body, R"({"a":1,"b":2})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");

  struct Case {
    const char* path;
    std::optional<long> status;
    bool has_json;
    std::string message;
  };
  const std::array cases{
      Case{"/refused", 404, true, "that pairing has expired"},
      Case{"/refused-number", 403, true, "the origin answered 403"},
      Case{"/refused-text", 409, false, "the origin answered 409"},
      Case{"/empty", 204, false, "the reply is not JSON"},
      Case{"/html", 200, false, "the reply is not JSON"},
  };
  for (const auto& [path, status, has_json, message] : cases) {
    SCOPED_TRACE(path);
    OriginReply reply = client.post_json(origin.base() + path, Json::object());
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.json.has_value(), has_json);
    EXPECT_EQ(reply.message, message);
  }
  EXPECT_EQ(error_text(client.post_json(origin.base() + "/refused", {})), "that pairing has expired");
  EXPECT_EQ(error_text(client.post_json(origin.base() + "/refused-text", {})), "the origin answered 409");
}

TEST(PostBytes, SendsTheBytesWithTheirType) {
  FakeOrigin origin;
  origin.on("POST", "/api/store/art", Reply::json({{"ok", true}}));
  OriginClient client(no_proxy_env());
  std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  OriginReply reply = client.post_bytes(origin.base() + "/api/store/art", "image/png", png);
  EXPECT_TRUE(reply.ok);
  auto sent = origin.requests().back();
  EXPECT_EQ(sent.body, png);
  EXPECT_EQ(sent.header("Content-Type"), "image/png");
  EXPECT_FALSE(sent.header("Expect"));
}

TEST(PostJson, OversizedAndUnreachable) {
  FakeOrigin origin;
  origin.on("POST", "/over", Reply{.status = 400, .generated = kBodyCap + 1});
  OriginClient client(no_proxy_env());
  OriginReply over = client.post_json(origin.base() + "/over", {});
  EXPECT_TRUE(over.answered);
  EXPECT_EQ(over.status, 400);
  EXPECT_TRUE(over.message.starts_with("could not read the reply: ")) << over.message;

  OriginReply gone = client.post_json(closed_port_url(), {});
  EXPECT_FALSE(gone.answered);
  EXPECT_FALSE(gone.status);
  EXPECT_FALSE(gone.message.empty());
}

TEST(Redirects, FollowedUpToTenOverHttpOnly) {
  FakeOrigin origin;
  origin.on("GET", "/target", Reply::json({{"here", true}}));
  origin.on("GET", "/moved", Reply::redirect("/target", 301));
  origin.on("GET", "/ftp", Reply::redirect("ftp://127.0.0.1/file"));
  origin.on("GET", "/file", Reply::redirect("file:///etc/passwd"));
  origin.on("GET", "/dead", Reply::redirect(closed_port_url()));
  for (int i = 0; i < 11; ++i) {
    origin.on("GET", "/hop" + std::to_string(i), Reply::redirect("/hop" + std::to_string(i + 1)));
  }
  origin.on("GET", "/hop11", Reply::json({{"end", true}}));
  origin.on("POST", "/post-moved", Reply::redirect("/target", 303));
  OriginClient client(no_proxy_env());

  OriginReply moved = client.get_json(origin.base() + "/moved");
  EXPECT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(moved.status, 200);

  OriginReply ten = client.get_json(origin.base() + "/hop1");  // ten redirects
  EXPECT_TRUE(ten.ok) << ten.message;
  OriginReply eleven = client.get_json(origin.base() + "/hop0");
  EXPECT_FALSE(eleven.ok);
  EXPECT_FALSE(eleven.answered);
  EXPECT_EQ(origin.count("GET", "/hop11"), 1u);  // reached by the ten-hop chain only

  OriginReply post = client.post_json(origin.base() + "/post-moved", {});
  EXPECT_TRUE(post.ok) << post.message;

  // A redirect that cannot be followed ends the request unanswered, in the library's words.
  for (const char* path : {"/ftp", "/file", "/dead"}) {
    OriginReply r = client.get_json(origin.base() + path);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_FALSE(r.answered) << path;
    EXPECT_FALSE(r.status) << path;
    EXPECT_FALSE(r.message.empty()) << path;
    EXPECT_FALSE(r.message.starts_with("could not read")) << r.message;
  }
}

}  // namespace
}  // namespace vey::net

namespace vey::net {
namespace {

using testing::RecordingProxy;

// 0.0.0.0 reaches this machine yet is not one of the always-direct addresses, so it shows the
// choice between proxy and direct while still landing on the fake origin.
std::string unlisted_base(const FakeOrigin& origin) {
  return "http://0.0.0.0:" + std::to_string(origin.port());
}

TEST(Proxy, ChosenRequestsGoThroughItAndListedHostsDoNot) {
  FakeOrigin origin;
  origin.on("GET", "/api/launcher", Reply::json({{"via", "anything"}}));
  RecordingProxy proxy;
  proxy.map_host("origin.test", "127.0.0.1");
  std::string named = "http://origin.test:" + std::to_string(origin.port()) + "/api/launcher";

  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    bool via_proxy;
  };
  const std::vector<Case> cases{
      {{{"HTTP_PROXY", proxy.url()}}, named, true},
      {{{"https_proxy", proxy.url()}}, unlisted_base(origin) + "/api/launcher", true},
      {{{"ALL_PROXY", proxy.url()}}, origin.base() + "/api/launcher", false},  // loopback
      {{{"ALL_PROXY", proxy.url()}, {"NO_PROXY", "0.0.0.0/8"}}, unlisted_base(origin) + "/api/launcher", false},
      {{{"ALL_PROXY", proxy.url()}, {"no_proxy", "0.0.0.0"}}, unlisted_base(origin) + "/api/launcher", false},
      {{{"ALL_PROXY", proxy.url()}, {"NO_PROXY", "*"}}, unlisted_base(origin) + "/api/launcher", false},
      {{}, unlisted_base(origin) + "/api/launcher", false},
  };
  for (const auto& [env, url, via_proxy] : cases) {
    SCOPED_TRACE(url + (env.contains("NO_PROXY") ? " NO_PROXY=" + env.at("NO_PROXY") : ""));
    std::size_t proxied_before = proxy.requests().size();
    std::size_t seen_before = origin.requests().size();
    OriginClient client(Environment::fixed(env));
    OriginReply reply = client.get_json(url);
    EXPECT_TRUE(reply.ok) << reply.message;
    EXPECT_EQ(origin.requests().size(), seen_before + 1);
    EXPECT_EQ(proxy.requests().size(), proxied_before + (via_proxy ? 1 : 0));
    if (via_proxy) {
      // Plain http targets are tunnelled too, never sent to the proxy as absolute URLs.
      EXPECT_EQ(proxy.requests().back().method, "CONNECT");
      const std::string authority = url.substr(7, url.find('/', 7) - 7);
      EXPECT_EQ(proxy.requests().back().target, authority);
    }
  }
}

TEST(Proxy, TheFirstParsingVariableWins) {
  FakeOrigin origin;
  origin.on("GET", "/x", Reply::json(Json::object()));
  RecordingProxy first, second;
  OriginClient client(Environment::fixed(
      {{"ALL_PROXY", "::not a proxy::"}, {"HTTPS_PROXY", first.url()}, {"HTTP_PROXY", second.url()}}));
  EXPECT_TRUE(client.get_json(unlisted_base(origin) + "/x").ok);
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 0u);
}

TEST(Proxy, CredentialsBecomeBasicProxyAuthorisation) {
  FakeOrigin origin;
  origin.on("POST", "/x", Reply::json(Json::object()));
  RecordingProxy proxy;
  std::string with_user = "http://gamer:s%40cret@127.0.0.1:" + std::to_string(proxy.port());
  OriginClient client(Environment::fixed({{"HTTP_PROXY", with_user}}));
  EXPECT_TRUE(client.post_json(unlisted_base(origin) + "/x", {{"a", 1}}).ok);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"),
            "Basic Z2FtZXI6c0BjcmV0");  // gamer:s@cret
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].body, R"({"a":1})");
  // The credentials are for the proxy only.
  EXPECT_FALSE(origin.requests()[0].header("Proxy-Authorization"));
  EXPECT_FALSE(origin.requests()[0].header("Authorization"));
}

TEST(Proxy, HttpsTargetsAreTunnelled) {
  RecordingProxy proxy;
  proxy.answer_with(403, "no tunnels today");
  OriginClient client(Environment::fixed({{"HTTPS_PROXY", proxy.url()}}));
  OriginReply reply = client.get_json("https://origin.test/api/launcher");
  EXPECT_FALSE(reply.answered);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "origin.test:443");
}

TEST(Proxy, AnUnreachableProxyIsNotAnAnswer) {
  OriginClient client(Environment::fixed({{"HTTP_PROXY", closed_port_url()}}));
  OriginReply reply = client.get_json("http://origin.test/x");
  EXPECT_FALSE(reply.answered);
  EXPECT_FALSE(reply.message.empty());
}

TEST(GetBytes, CapStatusAndQuickAgent) {
  FakeOrigin origin;
  origin.on("GET", "/list", Reply::bytes(1000));
  origin.on("GET", "/gone", Reply::text("gone", 410));
  origin.on("GET", "/slow", Reply{.body = "{}", .delay = 3s});
  // Normal agent long enough for the slow route, quick agent not.
  OriginClient client(no_proxy_env(), AgentLimits{.normal_seconds = 10, .quick_seconds = 0.3});

  BytesReply exact = client.get_bytes(origin.base() + "/list", 1000, false);
  EXPECT_TRUE(exact.ok) << exact.message;
  EXPECT_EQ(exact.body, testing::filler(1000));

  BytesReply over = client.get_bytes(origin.base() + "/list", 999, true);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.answered);
  EXPECT_TRUE(over.body.empty());
  EXPECT_TRUE(over.message.starts_with("could not read the reply: ")) << over.message;

  BytesReply gone = client.get_bytes(origin.base() + "/gone", 100, true);
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(gone.message, "the origin answered 410");
  EXPECT_TRUE(gone.body.empty());

  auto start = std::chrono::steady_clock::now();
  BytesReply quick = client.get_bytes(origin.base() + "/slow", 100, true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(quick.ok);
  EXPECT_FALSE(quick.answered);

  BytesReply closed = client.get_bytes(closed_port_url(), 100, true);
  EXPECT_FALSE(closed.answered);
  EXPECT_FALSE(closed.message.empty());
}

struct Collected {
  std::string bytes;
  std::size_t blocks = 0;
  std::size_t largest = 0;
  ChunkSink sink() {
    return [this](std::string_view block) -> Status {
      bytes.append(block);
      ++blocks;
      largest = std::max(largest, block.size());
      return {};
    };
  }
};

TEST(GetStream, HandsTheBodyOverInBoundedBlocks) {
  FakeOrigin origin;
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
  origin.on("GET", "/depot/file", Reply::bytes(kSize));
  OriginClient client(no_proxy_env());
  Collected got;
  BytesReply reply = client.get_stream(origin.base() + "/depot/file", got.sink(), kSize);
  EXPECT_TRUE(reply.ok) << reply.message;
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_EQ(got.bytes.size(), kSize);
  EXPECT_EQ(got.bytes, testing::filler(kSize));
  EXPECT_LE(got.largest, kStreamBlock);
  EXPECT_GT(got.blocks, kSize / kStreamBlock);
}

TEST(GetStream, ServesAFileFromDisk) {
  testing::Sandbox box;
  auto path = box.write("chunk.bin", std::string(20000, 'z') + "end");
  FakeOrigin origin;
  origin.on("GET", "/f", Reply::from_file(path));
  OriginClient client(no_proxy_env());
  Collected got;
  EXPECT_TRUE(client.get_stream(origin.base() + "/f", got.sink()).ok);
  EXPECT_EQ(got.bytes, std::string(20000, 'z') + "end");
}

TEST(GetStream, Failures) {
  FakeOrigin origin;
  origin.on("GET", "/endless", Reply::endless_stream());
  origin.on("GET", "/liar", Reply{.generated = 50000, .declared_length = 100});
  origin.on("GET", "/short", Reply{.generated = 100, .declared_length = 50000});
  origin.on("GET", "/missing", Reply::text(std::string(5000, 'e'), 404));
  origin.on("GET", "/big", Reply::bytes(100000));
  OriginClient client(no_proxy_env(), AgentLimits{.normal_seconds = 20, .quick_seconds = 4});

  {
    Collected got;
    BytesReply r = client.get_stream(origin.base() + "/endless", got.sink(), 1 << 20);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.answered);
    EXPECT_NE(r.message.find("1048576"), std::string::npos) << r.message;
    EXPECT_LE(got.bytes.size(), std::size_t{1} << 20);
  }
  {
    // The announced length ends the body; the excess is never delivered. (It spoils that
    // connection for later requests, hence a client of its own.)
    OriginClient own(no_proxy_env());
    Collected got;
    BytesReply r = own.get_stream(origin.base() + "/liar", got.sink(), 1000);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(got.bytes.size(), 100u);
  }
  {
    Collected got;
    BytesReply r = client.get_stream(origin.base() + "/short", got.sink());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.message.starts_with("could not read the reply: ")) << r.message;
  }
  {
    Collected got;
    BytesReply r = client.get_stream(origin.base() + "/missing", got.sink());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.message, "the origin answered 404");
    EXPECT_EQ(got.blocks, 0u);
  }
  {
    std::size_t calls = 0;
    BytesReply r = client.get_stream(origin.base() + "/big", [&](std::string_view) -> Status {
      if (++calls == 3) return fail("the disk is full");
      return {};
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.message, "the disk is full");
    EXPECT_EQ(calls, 3u);
  }
  {
    Collected got;
    BytesReply r = client.get_stream(closed_port_url(), got.sink());
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(got.blocks, 0u);
  }
  // The agent is still good for the next request after all of that.
  Collected got;
  EXPECT_TRUE(client.get_stream(origin.base() + "/big", got.sink()).ok);
  EXPECT_EQ(got.bytes.size(), 100000u);
}

TEST(Agents, OneKeptAliveConnectionServesManyRequests) {
  FakeOrigin origin;
  origin.on("GET", "/small", Reply::json({{"n", 1}}));
  origin.on("POST", "/small", Reply::json({{"n", 2}}));
  origin.on("GET", "/missing", Reply::text("no", 404));
  OriginClient client(no_proxy_env());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(client.get_json(origin.base() + "/small").ok);
    ASSERT_TRUE(client.post_json(origin.base() + "/small", {}).ok);
    ASSERT_FALSE(client.get_json(origin.base() + "/missing").ok);
  }
  std::set<int> ports;
  for (const auto& r : origin.requests()) ports.insert(r.peer_port);
  EXPECT_EQ(ports.size(), 1u);
}

// A token raised from another thread stops a read that would otherwise wait for its time limit:
// before any answer, mid-body, and a whole batch of downloads; the client then works again.
TEST(Cancel, ARaisedTokenStopsEveryKindOfRequest) {
  FakeOrigin origin;
  origin.on("GET", "/quiet", Reply{.body = "{}", .delay = 20s});
  origin.on("GET", "/stall", Reply{.body = "{}", .body_delay = 20s});
  origin.on("GET", "/endless", Reply::endless_stream());
  origin.on("GET", "/ok", Reply::json({{"n", 1}}));
  OriginClient client(no_proxy_env());
  auto stopped_soon = [&](const std::function<std::string()>& request) {
    CancelToken token;
    client.set_cancel(&token);
    std::jthread raiser([&token] {
      std::this_thread::sleep_for(200ms);
      token.cancel();
    });
    std::string message = request();
    client.set_cancel(nullptr);
    return message;
  };
  EXPECT_EQ(stopped_soon([&] { return client.get_json(origin.base() + "/quiet").message; }), "cancelled");
  EXPECT_EQ(stopped_soon([&] { return client.get_json(origin.base() + "/stall").message; }), "cancelled");
  EXPECT_EQ(stopped_soon([&] {
              ChunkSink sink = [](std::string_view) -> Status { return {}; };
              return client.get_stream(origin.base() + "/endless", sink).message;
            }),
            "cancelled");
  std::size_t done_calls = 0;
  stopped_soon([&] {
    ChunkSink sink = [](std::string_view) -> Status { return {}; };
    client.get_streams(
        4, 2,
        [&](std::size_t) {
          return StreamJob{origin.base() + "/endless", sink};
        },
        [&](std::size_t, BytesReply) { return ++done_calls, true; });
    return std::string();
  });
  EXPECT_EQ(done_calls, 0u);

  // Raised before the request: it never starts.
  CancelToken raised;
  raised.cancel();
  client.set_cancel(&raised);
  OriginReply refused = client.get_json(origin.base() + "/ok");
  EXPECT_FALSE(refused.answered);
  EXPECT_EQ(refused.message, "cancelled");
  client.set_cancel(nullptr);
  EXPECT_TRUE(client.get_json(origin.base() + "/ok").ok);
}

}  // namespace
}  // namespace vey::net
