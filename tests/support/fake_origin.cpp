/*
 * Runs an HTTP server on loopback in which every request, whatever its method, goes through
 * Impl::serve. serve records the request, picks the newest matching route under the mutex, and
 * turns that route's Reply into a response. Literal bodies are set whole, while generated, file,
 * endless or delayed bodies go out through httplib content providers that write block by block.
 * The stopping flag and the condition variable are shared by all worker threads. The destructor
 * uses them to cut short every delay and throttle pause, and each recorded request uses them to
 * wake wait_for_requests.
 */
#include "vey/testing/fake_origin.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vey/core/text.h"

namespace vey::testing {
namespace {

// Block size for streamed bodies, the largest throttled step, and the size of each endless chunk.
constexpr std::size_t kBlock = 64 * 1024;

struct Route {
  std::string method;
  std::string path;
  bool prefix = false;
  FakeOrigin::Handler handler;

  // "*" accepts any method. A prefix route compares only the start of the path, so "/" catches
  // everything. The query was split off in serve, so it never takes part in matching.
  bool matches(const RecordedRequest& r) const {
    if (method != "*" && method != r.method) return false;
    return prefix ? r.path.starts_with(path) : r.path == path;
  }
};

}  // namespace

// Reparses the raw query on each call with httplib's parser, which percent-decodes. A missing
// name, or an empty query, yields nullopt.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return it->second;
}

Reply Reply::json(const Json& value, int status) {
  return Reply{.status = status, .body = compact_json(value)};
}

Reply Reply::text(std::string body, int status, std::string content_type) {
  return Reply{.status = status, .body = std::move(body), .content_type = std::move(content_type)};
}

Reply Reply::html(std::string body, int status) {
  return text(std::move(body), status, "text/html");
}

Reply Reply::empty(int status) {
  return text("", status);
}

Reply Reply::redirect(std::string location, int status) {
  Reply r = empty(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Sets only `generated`, so answer streams that many filler bytes with status 200 and ignores
// `body`.
Reply Reply::bytes(std::size_t size) {
  return Reply{.content_type = "application/octet-stream", .generated = size};
}

Reply Reply::from_file(std::filesystem::path path) {
  return Reply{.content_type = "application/octet-stream", .file = std::move(path)};
}

Reply Reply::endless_stream() {
  return Reply{.content_type = "application/octet-stream", .endless = true};
}

// For example, index 27 gives 'b'. The offset in filler keeps the pattern continuous across
// blocks: filler(3, 25) is "zab".
char filler_byte(std::size_t index) {
  return static_cast<char>('a' + index % 26);
}

std::string filler(std::size_t size, std::size_t offset) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = filler_byte(offset + i);
  return out;
}

// Holds the server, the thread running its accept loop, and the state shared between httplib
// worker threads and the test thread. The mutex guards routes, seen and stopping.
struct FakeOrigin::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Route> routes;
  std::vector<RecordedRequest> seen;
  bool stopping = false;

  // Sleeps for `d` unless the server is shutting down; false when it is.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so this is true after the full sleep and false as
    // soon as the destructor sets stopping.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }
  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void add(std::string method, std::string path, bool prefix, Handler handler) {
    std::lock_guard lock(mutex);
    routes.push_back(Route{std::move(method), std::move(path), prefix, std::move(handler)});
  }

  // Splits the target at its first '?': "/a?x=1" becomes path "/a" and query "x=1", and a target
  // with no '?' leaves the query empty.
  void serve(const httplib::Request& in, httplib::Response& out) {
    RecordedRequest r;
    r.method = in.method;
    std::string_view target = in.target;
    auto q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    for (const auto& [key, value] : in.headers) {
      // httplib adds these itself; they were not sent.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace_back(key, value);
    }
    r.body = in.body;
    r.peer_port = in.remote_port;

    // The handler is copied out under the lock and run after it is released, so a slow handler
    // never blocks other requests or calls to on().
    Handler handler;
    {
      std::lock_guard lock(mutex);
      seen.push_back(r);
      // Searching from the back makes the most recently added matching route win.
      auto it = std::find_if(routes.rbegin(), routes.rend(), [&](const Route& route) { return route.matches(r); });
      if (it != routes.rend()) handler = it->handler;
    }
    // Wakes wait_for_requests, which counts `seen`, including requests that no route matches.
    changed.notify_all();

    Reply reply = handler ? handler(r) : Reply::text("no route for " + r.method + " " + r.path, 404);
    // A delay interrupted by shutdown answers 503 with no body instead of the reply.
    if (reply.delay.count() > 0 && !pause(reply.delay)) {
      out.status = 503;
      return;
    }
    out.status = reply.status;
    for (const auto& [key, value] : reply.headers) out.set_header(key, value);
    answer(std::move(reply), out);
  }

  // Writes `size` filler bytes from `offset` on, block by block; false when the client or the
  // server went away.
  bool write_filler(httplib::DataSink& sink, std::size_t offset, std::size_t size, std::size_t per_second = 0) {
    std::string block;
    // Throttled, the blocks are small enough to go out about ten times a second.
    const std::size_t step = per_second == 0 ? kBlock : std::clamp<std::size_t>(per_second / 10, 1, kBlock);
    for (std::size_t done = 0; done < size;) {
      std::size_t n = std::min(step, size - done);
      block = filler(n, offset + done);
      // Checking stopping before every block lets a long body end promptly once the destructor
      // runs.
      if (is_stopping() || !sink.write(block.data(), block.size())) return false;
      done += n;
      // The pause is truncated to whole milliseconds, so the real rate can run slightly above
      // `per_second`.
      if (per_second != 0 && !pause(std::chrono::milliseconds(n * 1000 / per_second))) return false;
    }
    return true;
  }

  void answer(Reply reply, httplib::Response& out) {
    auto body_delay = reply.body_delay;
    // Any streaming field, or a body delay, switches from set_content to a provider, since
    // set_content cannot wait between headers and body.
    bool streamed = reply.generated || reply.file || reply.endless || reply.declared_length || body_delay.count() > 0;
    if (!streamed) {
      out.set_content(reply.body, reply.content_type);
      return;
    }
    if (reply.endless) {
      // httplib calls this chunked provider repeatedly, and `sent` keeps the offset between calls.
      // The body delay applies only before the first chunk, and reaching kEndlessBound returns
      // false to end the stream.
      out.set_chunked_content_provider(
          reply.content_type, [this, body_delay, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            if (sent == 0 && body_delay.count() > 0 && !pause(body_delay)) return false;
            if (sent >= kEndlessBound || !write_filler(sink, sent, kBlock)) return false;
            sent += kBlock;
            return true;
          });
      return;
    }

    // Everything else goes out in one provider call, so that a body longer than the announced
    // length really is sent in full.
    std::function<bool(httplib::DataSink&)> send;
    // The number of bytes `send` really writes, compared below with the announced length.
    std::size_t size = 0;
    if (reply.file) {
      std::error_code ec;
      // The size is taken once up front, and a missing file throws rather than answering.
      size = std::filesystem::file_size(*reply.file, ec);
      if (ec) throw std::runtime_error("fake origin: cannot serve " + reply.file->string());
      send = [this, path = *reply.file, size](httplib::DataSink& sink) {
        std::ifstream in(path, std::ios::binary);
        std::string block(kBlock, '\0');
        for (std::size_t done = 0; done < size;) {
          in.read(block.data(), static_cast<std::streamsize>(std::min(kBlock, size - done)));
          auto n = static_cast<std::size_t>(in.gcount());
          // n == 0 means the file ended early, for example because it shrank, and the body is cut
          // there.
          if (n == 0 || is_stopping() || !sink.write(block.data(), n)) return false;
          done += n;
        }
        return true;
      };
    } else if (reply.generated) {
      size = *reply.generated;
      send = [this, size, rate = reply.generated_per_second](httplib::DataSink& sink) {
        return write_filler(sink, 0, size, rate);
      };
    } else {
      size = reply.body.size();
      send = [body = std::move(reply.body)](httplib::DataSink& sink) { return sink.write(body.data(), body.size()); };
    }
    // Without declared_length, the announced Content-Length is the true size.
    std::size_t declared = reply.declared_length.value_or(size);
    out.set_content_provider(
        declared, reply.content_type,
        [this, body_delay, send = std::move(send), size, declared](std::size_t, std::size_t, httplib::DataSink& sink) {
          // The headers are already out when this provider runs, so the pause separates headers
          // from body.
          if (body_delay.count() > 0 && !pause(body_delay)) return false;
          // Fewer bytes than announced: returning false cuts the connection
          // after them.
          return send(sink) && size >= declared;
        });
  }
};

FakeOrigin::FakeOrigin() : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  // 32 worker threads let many stalled or throttled requests be in flight at the same time.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_tcp_nodelay(true);
  // An effectively unlimited request count keeps one connection, and so one peer_port, for a
  // client's whole session.
  server.set_keep_alive_max_count(1u << 30);
  // An idle kept-alive connection holds up shutdown for this long.
  server.set_keep_alive_timeout(1);
  // The raw Impl pointer stays valid because the server is a member of Impl and is stopped before
  // Impl is destroyed.
  auto handler = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) { impl->serve(in, out); };
  // Every method and path goes to serve, so routing is done by this class's own route list rather
  // than by httplib's.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  // Binding to any port lets the OS pick a free one; a result of 0 or less means binding failed.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake origin: cannot listen on 127.0.0.1");
  // Capturing the server by reference is fine because it lives in the heap-allocated Impl, which
  // does not move.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so wait for it.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets stopping and notifies before calling server.stop(), so every pause and every filler loop
// returns false and worker threads can finish before the join.
FakeOrigin::~FakeOrigin() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string FakeOrigin::base() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeOrigin::port() const {
  return impl_->port;
}

void FakeOrigin::on(std::string method, std::string path, Reply reply) {
  // The Reply is kept in the lambda and returned by value, so each request works on its own copy.
  on(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeOrigin::on(std::string method, std::string path, Handler handler) {
  impl_->add(std::move(method), std::move(path), false, std::move(handler));
}

void FakeOrigin::on_prefix(std::string method, std::string prefix, Reply reply) {
  on_prefix(std::move(method), std::move(prefix), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeOrigin::on_prefix(std::string method, std::string prefix, Handler handler) {
  impl_->add(std::move(method), std::move(prefix), true, std::move(handler));
}

void FakeOrigin::on_sequence(std::string method, std::string path, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake origin: an empty sequence of replies");
  // The counter sits behind a shared_ptr because httplib copies the Handler out for each request,
  // and every copy must advance the same count.
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  on(std::move(method), std::move(path), [state, replies = std::move(replies)](const RecordedRequest&) {
    std::lock_guard lock(state->first);
    // With two replies, requests 0, 1, 2 and 3 get replies 0, 1, 1 and 1.
    std::size_t i = std::min(state->second++, replies.size() - 1);
    return replies[i];
  });
}

std::vector<RecordedRequest> FakeOrigin::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, so the caller can read it while the server keeps recording.
  return impl_->seen;
}

std::size_t FakeOrigin::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  // Both method and path must match exactly: "*" is not special here, and the query is ignored.
  return static_cast<std::size_t>(std::count_if(impl_->seen.begin(), impl_->seen.end(), [&](const RecordedRequest& r) {
    return r.method == method && r.path == path;
  }));
}

bool FakeOrigin::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Re-checked on each notify from serve; the total includes every request, matched or not.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->seen.size() >= n; });
}

}  // namespace vey::testing
