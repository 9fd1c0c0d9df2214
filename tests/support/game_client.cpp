/*
 * Speaks a line-oriented JSON protocol over a Unix stream socket. connect opens the socket, and
 * request writes one compact JSON line, then reads one reply line. read_line keeps received bytes
 * in pending_, so anything past a newline carries over to the next call. closed_ records end of
 * stream or a receive error; after it is set, only complete lines already buffered can still be
 * returned. Each object owns its descriptor: a move transfers it, and destruction closes it.
 */
#include "vey/testing/game_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vey/core/files.h"

namespace vey::testing {

Result<GameClient> GameClient::connect(const std::filesystem::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket: " + errno_text(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket_path.native();
  // sun_path must also hold the terminating NUL, and the zero-initialised address supplies it
  // after the memcpy.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return fail("socket path too long");
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    return fail(path_error(socket_path, error));
  }
  return GameClient(fd);
}

// The source is left with fd -1, so its destructor closes nothing.
GameClient::GameClient(GameClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)), closed_(other.closed_) {}

GameClient& GameClient::operator=(GameClient&& other) noexcept {
  if (this != &other) {
    // The descriptor this object already holds is closed first, so it does not leak.
    close();
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
    closed_ = other.closed_;
  }
  return *this;
}

GameClient::~GameClient() {
  close();
}

void GameClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status GameClient::send_raw(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("send: " + errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::string> GameClient::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered complete lines are returned before any reading, and also after the peer has closed.
    if (auto feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return line;
    }
    if (closed_ || fd_ < 0) return std::nullopt;
    // The time left is recomputed on every pass, so the whole call is bounded by the timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or an error marks the client closed and loops back: any complete buffered line
    // is still returned, while a trailing partial line never is.
    if (n <= 0) {
      closed_ = true;
      continue;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

Result<Json> GameClient::request(const Json& request, std::chrono::milliseconds timeout) {
  if (auto sent = send_raw(compact_json(request) + "\n"); !sent) return fail(sent.error());
  auto line = read_line(timeout);
  // Tells a peer that hung up apart from one that stayed silent until the timeout.
  if (!line) return fail(closed_ ? "the door closed the connection" : "no reply in time");
  return parse_json(*line);
}

Status GameClient::hello(std::string_view game) {
  auto reply = request(Json{{"op", "hello"}, {"game", std::string(game)}});
  if (!reply) return fail(reply.error());
  if (!reply->value("ok", false)) return fail("hello refused: " + reply->dump());
  return {};
}

// Drains and discards input until the peer closes; returns true at once if it already has.
bool GameClient::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_line(left);
    pending_.clear();
  }
  return true;
}

}  // namespace vey::testing
