#pragma once
// The one HTTP client for the origin and for every manifest, depot and shard URL.
//
// Four agents: normal (60 s) and quick (4 s), each proxied or direct. Every request has an overall
// time limit covering connect, send and the whole body. A reply always says whether a server
// answered at all, so callers can tell "the origin refused" from "could not reach".
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/cancel.h"
#include "vey/core/env.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/core/version.h"
#include "vey/net/reached.h"

namespace vey::net {

struct ProxyRules;

inline constexpr std::string_view kClientVersion = vey::kVersion;
inline constexpr std::string_view kUserAgent = "vey-launcher/" VEY_VERSION;
inline constexpr std::size_t kBodyCap = 8 * 1024 * 1024;

// What every request comes to.
struct Reply {
  bool ok = false;        // 2xx (and, for JSON, the body parsed)
  bool answered = false;  // any HTTP response arrived
  std::optional<long> status;
  std::string message;  // one line when not ok, never empty then

  // The failure in the shape every fetch shares.
  Failure failure() const { return {message, answered}; }
};

struct OriginReply : Reply {
  std::optional<Json> json;  // the parsed body, when there is one
};

// The body's "error" member when that is a JSON string, else `message`.
std::string error_text(const OriginReply& reply);

// Result of get_bytes and of a streamed download.
struct BytesReply : Reply {
  std::string body;  // get_bytes only
};

// Receives a downloaded body in bounded blocks. Returning an error stops the transfer and that
// text becomes the reply's message.
using ChunkSink = std::function<Status(std::string_view block)>;

// Overall time limit per request (connect, send and the whole body together). Fractions are
// allowed so tests can use short limits.
struct AgentLimits {
  double normal_seconds = 60;
  double quick_seconds = 4;
};

// Largest block a ChunkSink is handed.
inline constexpr std::size_t kStreamBlock = 8 * 1024;

// One download of a batch (see OriginClient::get_streams).
struct StreamJob {
  std::string url;
  ChunkSink sink;
  std::size_t max_bytes = static_cast<std::size_t>(-1);
};

// Default number of downloads a batch runs at once.
inline constexpr std::size_t kDefaultParallelTransfers = 8;

// Every request picks its agent by URL: direct when bypasses_proxy, else through the proxy (when
// there is one). Each agent keeps one curl handle, so connections stay alive between requests.
// Use a client from one thread at a time.
class OriginClient {
 public:
  // Proxy variables (ALL_PROXY, HTTPS_PROXY, HTTP_PROXY and lower-case forms, NO_PROXY/no_proxy)
  // are read once from `env`; libcurl is never allowed to read them on its own.
  explicit OriginClient(const Environment& env = Environment::process(), AgentLimits limits = {});
  ~OriginClient();
  OriginClient(const OriginClient&) = delete;
  OriginClient& operator=(const OriginClient&) = delete;

  // Status 400 and above: "the origin answered {code}", the body unread. A body over kBodyCap or
  // one that breaks off: "could not read the reply: …"; not JSON: "the reply is not JSON: …".
  // Never reached: the library's own words, and not `answered`.
  OriginReply get_json(const std::string& url);
  // Every status is read. 2xx: ok when the body is JSON (else "the reply is not JSON");
  // otherwise the body's "error" string, else "the origin answered {code}".
  OriginReply post_json(const std::string& url, const Json& body);
  OriginReply post_bytes(const std::string& url, std::string_view content_type, std::string_view bytes);
  // GET with the quick or normal agent; a body longer than `cap` fails with
  // "could not read the reply: …". Status 400 and above: "the origin answered {code}".
  BytesReply get_bytes(const std::string& url, std::size_t cap, bool quick);
  // GET with the normal agent (the quick one when `quick`); the body goes to `sink` in blocks of at most kStreamBlock
  // and is never held whole. Status 400 and above: "the origin answered {code}" and the sink sees nothing. A body over
  // `max_bytes` stops with "could not read the reply: the reply is longer than {max_bytes} bytes"; an error from the
  // sink stops the transfer and becomes the message.
  BytesReply get_stream(const std::string& url, const ChunkSink& sink,
                        std::size_t max_bytes = static_cast<std::size_t>(-1), bool quick = false);

  // Runs `count` downloads with the normal agent's settings, at most `parallel` at once, each on a
  // kept-alive connection of the client's shared pool. `job(i)` is asked for download i just
  // before it starts (i counts up from 0); `done(i, reply)` hears how each one ended, with the
  // replies get_stream would give. When `done` returns false no further download starts and the
  // running ones are cancelled without a `done`. `tick`, when given, is called about ten times a
  // second while downloads run. Every callback runs on the calling thread. A raised cancel token
  // ends the batch as a refusing `done` does.
  void get_streams(std::size_t count, std::size_t parallel, const std::function<StreamJob(std::size_t)>& job,
                   const std::function<bool(std::size_t, BytesReply)>& done,
                   const std::function<void()>& tick = nullptr);

  // While a token is set, a request stops soon after it is raised (within about a second, a batch
  // of downloads within a tenth): not answered, with the message "cancelled". A request made
  // after it was raised does not start. The token must outlive its use here; null clears it.
  void set_cancel(const CancelToken* token);

  bool bypasses_proxy(std::string_view url) const;

 private:
  struct Agents;
  std::unique_ptr<const ProxyRules> proxy_;  // held by pointer so that includers need not see proxy.h
  AgentLimits limits_;
  std::unique_ptr<Agents> agents_;
};

}  // namespace vey::net
