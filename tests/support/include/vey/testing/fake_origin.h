#pragma once
// A fake origin for tests: an HTTP/1.1 server on 127.0.0.1 with an OS-chosen port, run on a
// thread of its own and stopped and joined when it goes out of scope.
//
// Each test declares the routes it needs and what they answer, then reads back every request the
// server received. Bodies can be literal, generated filler of any size, a file from disk or an
// endless stream, so large and hostile downloads need no giant literals.
//
//   FakeOrigin origin;
//   origin.on("GET", "/api/launcher", Reply::json({{"client", {{"version", "0.6.2"}}}}));
//   origin.on_sequence("GET", "/api/signer/ABCD", {Reply::json(pending), Reply::json(claimed)});
//   ... client.get_json(origin.base() + "/api/launcher") ...
//   EXPECT_EQ(origin.count("GET", "/api/launcher"), 1u);
//
// Declare the FakeOrigin before the clients that talk to it, so their kept-alive connections are
// closed before the server waits for its connection threads.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/testing/header_list.h"

namespace vey::testing {

// One request as the fake origin received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, before any "?"
  std::string query;  // as sent, after the "?" (empty when there is none)
  HeaderList headers;
  std::string body;
  // The client's port: the same for every request on one kept-alive connection.
  int peer_port = 0;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // A query parameter, percent-decoded.
  std::optional<std::string> param(std::string_view name) const;
};

// What a route answers.
struct Reply {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  HeaderList headers{};
  // Wait this long before answering at all (headers included).
  std::chrono::milliseconds delay{0};
  // Send the headers, then wait this long before the body.
  std::chrono::milliseconds body_delay{0};

  // Streamed bodies, never held whole (they replace `body`):
  std::optional<std::size_t> generated{};       // this many filler bytes, see filler()
  std::size_t generated_per_second = 0;         // when not 0, filler goes out at about this rate
  std::optional<std::filesystem::path> file{};  // the bytes of a file
  bool endless = false;                         // filler until the client leaves (chunked)
  // Announce this Content-Length whatever is really sent: more bytes than announced go out
  // anyway; fewer, and the connection is cut after them.
  std::optional<std::size_t> declared_length{};

  static Reply json(const Json& value, int status = 200);
  static Reply text(std::string body, int status = 200, std::string content_type = "text/plain");
  static Reply html(std::string body, int status = 200);
  static Reply empty(int status);
  static Reply redirect(std::string location, int status = 302);
  static Reply bytes(std::size_t size);
  static Reply from_file(std::filesystem::path path);
  static Reply endless_stream();
};

// The filler bytes of generated bodies: byte i is 'a' + i % 26.
char filler_byte(std::size_t index);
std::string filler(std::size_t size, std::size_t offset = 0);

// An endless stream stops after this many bytes even if the client keeps reading.
inline constexpr std::size_t kEndlessBound = std::size_t{4} << 30;

class FakeOrigin {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  FakeOrigin();
  ~FakeOrigin();
  FakeOrigin(const FakeOrigin&) = delete;
  FakeOrigin& operator=(const FakeOrigin&) = delete;

  // "http://127.0.0.1:PORT", no trailing "/".
  std::string base() const;
  int port() const;

  // Routes. `method` "*" matches every method. The newest matching route answers, so a test can
  // change an answer midway by declaring the route again. Unmatched requests get 404.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Handler handler);
  // Every path that begins with `prefix` ("/" catches all).
  void on_prefix(std::string method, std::string prefix, Reply reply);
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // Reply 1 to the first request, 2 to the second, … and the last one from then on.
  void on_sequence(std::string method, std::string path, std::vector<Reply> replies);

  // Everything received so far, oldest first. Safe while the server runs.
  std::vector<RecordedRequest> requests() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  // Waits until at least `n` requests have arrived in all; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vey::testing
