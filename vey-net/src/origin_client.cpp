#include "vey/net/origin_client.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "curl_library.h"
#include "vey/core/text.h"
#include "vey/net/proxy.h"

extern const unsigned char vey_ca_bundle[];
extern const std::size_t vey_ca_bundle_size;

namespace vey::net {
namespace {

// An error body we are not going to read is drained up to this size so the connection can be
// kept; anything longer is cut off.
constexpr std::size_t kDrainLimit = 64 * 1024;

std::string answered_text(long code) {
  return "the origin answered " + std::to_string(code);
}

std::string too_long_text(std::size_t cap) {
  return "the reply is longer than " + std::to_string(cap) + " bytes";
}

// State of one request, shared with the curl callbacks.
struct Transfer {
  CURL* handle = nullptr;
  // Where the body goes: collected up to `cap`, or handed to `sink` in blocks.
  std::string* body = nullptr;
  const ChunkSink* sink = nullptr;
  std::size_t cap = 0;
  std::size_t received = 0;
  // GET semantics: a status of 400 or above is the answer and its body is not read.
  bool skip_error_bodies = false;
  bool draining = false;
  // Complete header blocks of final (non-1xx) responses, to tell whether the last hop answered.
  long header_status = 0;
  long final_responses = 0;
  // Why a callback stopped the transfer.
  std::string stopped{};
  bool sink_failed = false;
  // Raised from another thread to stop the transfer.
  const CancelToken* cancel = nullptr;
};

// libcurl calls this often while data flows and about once a second while a server keeps quiet,
// so a raised token stops even a transfer that never receives a byte.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel == nullptr || !t.cancel->cancelled()) return 0;
  t.stopped = kCancelledText;
  t.sink_failed = true;
  return 1;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    t.header_status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      for (char c : line.substr(space + 1, 3)) t.header_status = t.header_status * 10 + (c - '0');
    }
  } else if ((line == "\r\n" || line == "\n") && t.header_status >= 200) {
    ++t.final_responses;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.received == 0 && !t.draining && t.skip_error_bodies) {
    long code = 0;
    curl().easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
    t.draining = code >= 400;
  }
  if (t.draining) {
    t.received += n;
    return t.received <= kDrainLimit ? n : 0;
  }
  if (n > t.cap - t.received) {
    t.stopped = too_long_text(t.cap);
    return 0;
  }
  if (t.body != nullptr && t.received == 0) {
    // A body held whole grows once, to the length the server announced, not by doubling: a
    // depot of tens of megabytes would otherwise hold two copies for a moment.
    curl_off_t length = -1;
    curl().easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) <= t.cap) t.body->reserve(static_cast<std::size_t>(length));
  }
  t.received += n;
  if (t.body != nullptr) {
    t.body->append(data, n);
    return n;
  }
  for (std::size_t at = 0; at < n; at += kStreamBlock) {
    auto done = (*t.sink)(std::string_view(data + at, std::min(kStreamBlock, n - at)));
    if (!done) {
      t.stopped = done.error();
      t.sink_failed = true;
      return 0;
    }
  }
  return n;
}

// What came of one request, before the caller's own wording.
struct Outcome {
  bool answered = false;
  long status = 0;
  std::string message;  // empty on success
};

enum class Method { get, post };

struct Request {
  Method method = Method::get;
  std::string_view content_type;
  std::string_view body;
};

// The built-in roots as one certificate store, read from the embedded bundle on first use and
// shared by every TLS connection of the process. Handing libcurl the bundle itself would have it
// parse the whole bundle into a new store for every connection.
X509_STORE* root_store() {
  static X509_STORE* const store = [] {
    X509_STORE* s = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(vey_ca_bundle, static_cast<int>(vey_ca_bundle_size));
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 != nullptr) X509_STORE_add_cert(s, info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    return s;
  }();
  return store;
}

// Runs for every TLS connection once libcurl has set up its context: the shared roots replace
// whatever store the context has, so nothing the system or the environment names is trusted.
CURLcode use_root_store(CURL* /*handle*/, void* ssl_ctx, void* /*user*/) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), root_store());
  return CURLE_OK;
}

void configure(CURL* h, char* error, double seconds, const std::optional<std::string>& proxy) {
  curl_blob roots{const_cast<unsigned char*>(vey_ca_bundle), vey_ca_bundle_size, CURL_BLOB_NOCOPY};
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::llround(seconds * 1000)));
  curl().easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Only the built-in roots: no file or directory from the system, and one store for all
  // connections (use_root_store).
  curl().easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl().easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl().easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, use_root_store);
  curl().easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
  curl().easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  // A proxy that speaks TLS is rare: it gets its own copy of the roots.
  if (proxy && starts_with_ignoring_case(*proxy, "https://")) curl().easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &roots);
  // The proxy is always set explicitly ("" means none), so curl never reads the proxy variables
  // itself; which hosts bypass it is our decision, made before the agent is chosen.
  curl().easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl().easy_setopt(h, CURLOPT_NOPROXY, "");
  curl().easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  // Every request through an HTTP proxy is tunnelled with CONNECT, plain http targets too: the
  // proxy carries bytes and never sees (or rewrites) the request itself. SOCKS proxies tunnel
  // anyway.
  const bool http_proxy = proxy && !proxy->starts_with("socks");
  curl().easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, http_proxy ? 1L : 0L);
  curl().easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
}

curl_slist* prepare(CURL* h, char* error, const std::string& url, const Request& request, Transfer& t) {
  t.handle = h;
  curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  curl().easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_slist* headers = nullptr;
  if (request.method == Method::post) {
    std::string type = "Content-Type: ";
    for (char c : request.content_type) {
      if (c != '\r' && c != '\n') type.push_back(c);
    }
    headers = curl().slist_append(headers, type.c_str());
    headers = curl().slist_append(headers, "Expect:");
    curl().easy_setopt(h, CURLOPT_POST, 1L);
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // Progress calls only while a cancel token may stop the transfer.
  curl().easy_setopt(h, CURLOPT_NOPROGRESS, t.cancel != nullptr ? 0L : 1L);
  curl().easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  error[0] = '\0';
  return headers;
}

// What a finished request came to, in the caller-neutral form.
Outcome finish(CURL* h, const char* error, CURLcode code, const Transfer& t) {
  Outcome out;
  long redirects = 0;
  curl().easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  // Only a response from the last hop counts as an answer: a redirect that is not followed
  // (a refused scheme, a dead target, one hop too many) ends the request unanswered.
  out.answered = t.final_responses > redirects && code != CURLE_TOO_MANY_REDIRECTS;
  if (code == CURLE_OK) return out;
  if (t.sink_failed) {
    out.message = t.stopped;
  } else if (!out.answered) {
    out.message = error[0] != '\0' ? error : curl().easy_strerror(code);
  } else if (t.draining) {
    out.message = answered_text(out.status);
  } else {
    out.message = "could not read the reply: " +
                  (!t.stopped.empty() ? t.stopped : std::string(error[0] != '\0' ? error : curl().easy_strerror(code)));
  }
  return out;
}

Outcome perform(CURL* h, char* error, const std::string& url, const Request& request, Transfer& t) {
  curl_slist* headers = prepare(h, error, url, request, t);
  CURLcode code = curl().easy_perform(h);
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl().slist_free_all(headers);
  return finish(h, error, code, t);
}

// As perform, but driven by `multi` and looking at the cancel token ten times a second: a quiet
// server keeps libcurl's own progress calls a second apart, too slow for a window that closes.
Outcome perform_cancellable(CURL* h, CURLM* multi, char* error, const std::string& url, const Request& request,
                            Transfer& t) {
  curl_slist* headers = prepare(h, error, url, request, t);
  CURLcode code = CURLE_OK;
  if (curl().multi_add_handle(multi, h) != CURLM_OK) {
    code = CURLE_FAILED_INIT;
  } else {
    for (bool done = false; !done;) {
      int still = 0;
      curl().multi_perform(multi, &still);
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != h) continue;
        code = msg->data.result;
        done = true;
      }
      if (done) break;
      if (t.cancel->cancelled()) {
        t.stopped = kCancelledText;
        t.sink_failed = true;
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl().multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl().multi_remove_handle(multi, h);
  }
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl().slist_free_all(headers);
  return finish(h, error, code, t);
}

std::string no_library_text() {
  return "could not load the HTTP library: " + load_error();
}

bool is_2xx(long status) {
  return status >= 200 && status < 300;
}

}  // namespace

// One curl easy handle per agent, reused so connections stay alive between requests.
struct OriginClient::Agents {
  struct Agent {
    CURL* handle = nullptr;
    std::array<char, CURL_ERROR_SIZE> error{};
    // Drives the handle while a cancel token is set; it keeps its own kept-alive connections.
    CURLM* multi = nullptr;
  };
  Agent agents[2][2];  // [quick][proxied]
  // Batches of downloads: one multi handle whose connection pool outlives each batch, and idle
  // easy handles for it, [proxied].
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Agent>> idle[2];
  const CancelToken* cancel = nullptr;

  ~Agents() {
    for (auto& row : agents) {
      for (auto& a : row) {
        if (a.handle != nullptr) curl().easy_cleanup(a.handle);
        if (a.multi != nullptr) curl().multi_cleanup(a.multi);
      }
    }
    for (auto& list : idle) {
      for (auto& a : list) curl().easy_cleanup(a->handle);
    }
    if (multi != nullptr) curl().multi_cleanup(multi);
  }

  // The agent for `url`: proxied unless the host bypasses the proxy (or there is none).
  Agent& pick(const ProxyRules& proxy, const AgentLimits& limits, const std::string& url, bool quick) {
    bool proxied = proxy.proxy_url && !net::bypasses_proxy(url, proxy.no_proxy);
    Agent& agent = agents[quick ? 1 : 0][proxied ? 1 : 0];
    if (agent.handle == nullptr && curl_library() != nullptr) {
      agent.handle = curl().easy_init();
      if (agent.handle != nullptr) {
        configure(agent.handle, agent.error.data(), quick ? limits.quick_seconds : limits.normal_seconds,
                  proxied ? proxy.proxy_url : std::nullopt);
      }
    }
    return agent;
  }

  Outcome run(const ProxyRules& proxy, const AgentLimits& limits, const std::string& url, bool quick,
              const Request& request, Transfer& t) {
    t.cancel = cancel;
    if (cancel != nullptr && cancel->cancelled()) return Outcome{false, 0, kCancelledText};
    Agent& agent = pick(proxy, limits, url, quick);
    if (curl_library() == nullptr) return Outcome{false, 0, no_library_text()};
    if (agent.handle == nullptr) return Outcome{false, 0, "could not start an HTTP request"};
    if (cancel != nullptr) {
      if (agent.multi == nullptr) agent.multi = curl().multi_init();
      if (agent.multi != nullptr)
        return perform_cancellable(agent.handle, agent.multi, agent.error.data(), url, request, t);
    }
    return perform(agent.handle, agent.error.data(), url, request, t);
  }
};

std::string error_text(const OriginReply& reply) {
  if (reply.json) {
    if (auto e = string_member(*reply.json, "error")) return *e;
  }
  return reply.message;
}

OriginClient::OriginClient(const Environment& env, AgentLimits limits)
    : proxy_(std::make_unique<const ProxyRules>(ProxyRules::from_environment(env))),
      limits_(limits),
      agents_(std::make_unique<Agents>()) {}

OriginClient::~OriginClient() = default;

void OriginClient::set_cancel(const CancelToken* token) {
  agents_->cancel = token;
}

bool OriginClient::bypasses_proxy(std::string_view url) const {
  return net::bypasses_proxy(url, proxy_->no_proxy);
}

OriginReply OriginClient::get_json(const std::string& url) {
  std::string body;
  Transfer t{.body = &body, .cap = kBodyCap, .skip_error_bodies = true};
  Outcome out = agents_->run(*proxy_, limits_, url, false, {}, t);
  OriginReply reply;
  reply.answered = out.answered;
  if (out.answered) reply.status = out.status;
  if (out.answered && !is_2xx(out.status) && (out.status >= 400 || out.message.empty())) {
    reply.message = answered_text(out.status);
    return reply;
  }
  if (!out.message.empty()) {
    reply.message = std::move(out.message);
    return reply;
  }
  auto json = parse_json(body);
  if (!json) {
    reply.message = "the reply is not JSON: " + json.error();
    return reply;
  }
  reply.json = std::move(*json);
  reply.ok = true;
  return reply;
}

OriginReply OriginClient::post_json(const std::string& url, const Json& body) {
  return post_bytes(url, "application/json", compact_json(body));
}

OriginReply OriginClient::post_bytes(const std::string& url, std::string_view content_type, std::string_view bytes) {
  std::string body;
  Transfer t{.body = &body, .cap = kBodyCap};
  Outcome out = agents_->run(*proxy_, limits_, url, false, {Method::post, content_type, bytes}, t);
  OriginReply reply;
  reply.answered = out.answered;
  if (out.answered) reply.status = out.status;
  if (!out.message.empty()) {
    reply.message = std::move(out.message);
    return reply;
  }
  if (auto json = parse_json(body)) reply.json = std::move(*json);
  if (is_2xx(out.status)) {
    reply.ok = reply.json.has_value();
    if (!reply.ok) reply.message = "the reply is not JSON";
    return reply;
  }
  reply.message = answered_text(out.status);
  reply.message = error_text(reply);
  return reply;
}

namespace {

BytesReply bytes_reply(Outcome out) {
  BytesReply reply;
  reply.answered = out.answered;
  if (out.answered) reply.status = out.status;
  if (out.answered && out.status >= 400) {
    reply.message = answered_text(out.status);
  } else {
    reply.message = std::move(out.message);
  }
  reply.ok = reply.message.empty();
  return reply;
}

}  // namespace

BytesReply OriginClient::get_bytes(const std::string& url, std::size_t cap, bool quick) {
  std::string body;
  Transfer t{.body = &body, .cap = cap, .skip_error_bodies = true};
  BytesReply reply = bytes_reply(agents_->run(*proxy_, limits_, url, quick, {}, t));
  if (reply.ok) reply.body = std::move(body);
  return reply;
}

BytesReply OriginClient::get_stream(const std::string& url, const ChunkSink& sink, std::size_t max_bytes, bool quick) {
  Transfer t{.sink = &sink, .cap = max_bytes, .skip_error_bodies = true};
  return bytes_reply(agents_->run(*proxy_, limits_, url, quick, {}, t));
}

}  // namespace vey::net

namespace vey::net {

void OriginClient::get_streams(std::size_t count, std::size_t parallel,
                               const std::function<StreamJob(std::size_t)>& job,
                               const std::function<bool(std::size_t, BytesReply)>& done,
                               const std::function<void()>& tick) {
  using Agent = Agents::Agent;
  // One running download: its handle, its job and the state its callbacks share.
  struct Running {
    std::size_t index = 0;
    bool proxied = false;
    std::unique_ptr<Agent> agent;
    StreamJob job;
    Transfer transfer;
  };
  auto fail_all_from = [&](std::size_t from, const std::string& message) {
    for (std::size_t i = from; i < count; ++i) {
      BytesReply reply;
      reply.message = message;
      if (!done(i, std::move(reply))) return;
    }
  };
  parallel = std::max<std::size_t>(parallel, 1);
  Agents& a = *agents_;
  if (curl_library() == nullptr) return fail_all_from(0, no_library_text());
  if (a.multi == nullptr) {
    a.multi = curl().multi_init();
    if (a.multi == nullptr) return fail_all_from(0, "could not start an HTTP request");
  }
  curl().multi_setopt(a.multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(parallel));
  curl().multi_setopt(a.multi, CURLMOPT_MAXCONNECTS, static_cast<long>(parallel));

  std::vector<std::unique_ptr<Running>> running;
  std::size_t next = 0;
  bool stopped = false;
  auto release = [&](std::unique_ptr<Running>& r) {
    curl().multi_remove_handle(a.multi, r->agent->handle);
    a.idle[r->proxied ? 1 : 0].push_back(std::move(r->agent));
  };
  auto start = [&]() -> bool {
    auto r = std::make_unique<Running>();
    r->index = next++;
    r->job = job(r->index);
    r->proxied = proxy_->proxy_url && !net::bypasses_proxy(r->job.url, proxy_->no_proxy);
    auto& pool = a.idle[r->proxied ? 1 : 0];
    if (!pool.empty()) {
      r->agent = std::move(pool.back());
      pool.pop_back();
    } else {
      r->agent = std::make_unique<Agent>();
      r->agent->handle = curl().easy_init();
      if (r->agent->handle == nullptr) return false;
      configure(r->agent->handle, r->agent->error.data(), limits_.normal_seconds,
                r->proxied ? proxy_->proxy_url : std::nullopt);
    }
    r->transfer =
        Transfer{.sink = &r->job.sink, .cap = r->job.max_bytes, .skip_error_bodies = true, .cancel = a.cancel};
    prepare(r->agent->handle, r->agent->error.data(), r->job.url, Request{}, r->transfer);
    curl().easy_setopt(r->agent->handle, CURLOPT_PRIVATE, r.get());
    if (curl().multi_add_handle(a.multi, r->agent->handle) != CURLM_OK) {
      a.idle[r->proxied ? 1 : 0].push_back(std::move(r->agent));
      return false;
    }
    running.push_back(std::move(r));
    return true;
  };

  auto cancelled = [&a] { return a.cancel != nullptr && a.cancel->cancelled(); };
  while (true) {
    // A raised token ends the batch without a `done` for what still runs, as a refusing `done` does.
    if (cancelled()) break;
    while (!stopped && running.size() < parallel && next < count) {
      if (!start()) {
        BytesReply reply;
        reply.message = "could not start an HTTP request";
        if (!done(next - 1, std::move(reply))) stopped = true;
      }
    }
    if (running.empty() || stopped) break;
    int still = 0;
    curl().multi_perform(a.multi, &still);
    int left = 0;
    bool finished = false;
    while (CURLMsg* msg = curl().multi_info_read(a.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      finished = true;
      CURL* h = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = std::ranges::find_if(running, [h](const auto& r) { return r->agent->handle == h; });
      if (it == running.end()) continue;
      std::unique_ptr<Running> r = std::move(*it);
      running.erase(it);
      Outcome out = finish(h, r->agent->error.data(), code, r->transfer);
      release(r);
      // A transfer the token stopped (its progress call aborts it) gets no `done` either.
      if (cancelled()) continue;
      if (!stopped && !done(r->index, bytes_reply(std::move(out)))) stopped = true;
    }
    if (stopped) break;
    if (tick) tick();
    // A finished download frees a connection: the next one starts on it at once. Waiting here
    // first would hold its request back until some other connection has news, up to a whole
    // round trip when the connections answer in step.
    if (finished && next < count) continue;
    if (!running.empty()) curl().multi_poll(a.multi, nullptr, 0, 100, nullptr);
  }
  // Cancels whatever still runs; its connection is closed rather than reused.
  for (auto& r : running) release(r);
}

}  // namespace vey::net
