#include "vey/testing/recording_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vey/core/text.h"

namespace vey::testing {
namespace {

// A head still without its blank line once more than this has arrived fails read_head, and the
// connection closes unanswered and unrecorded.
constexpr std::size_t kHeadLimit = 64 * 1024;

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; partial sends loop until
    // all is sent.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the blank line that ends the head; `rest` gets what came after it.
bool read_head(int fd, std::string& head, std::string& rest) {
  std::string buffer;
  char block[4096];
  for (;;) {
    if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
      // The head keeps the last header line's CRLF; rest holds body bytes already received, e.g.
      // "...Host: a\r\n\r\nxy" leaves rest "xy".
      head = buffer.substr(0, end + 2);
      rest = buffer.substr(end + 4);
      return true;
    }
    if (buffer.size() > kHeadLimit) return false;
    ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return false;
    buffer.append(block, static_cast<std::size_t>(n));
  }
}

int connect_to(std::string host, const std::string& port) {
  // A bracketed literal such as "[::1]" becomes "::1", the form getaddrinfo accepts.
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // No address family is set, so every result is tried in order and the first that connects wins;
  // -1 means resolution failed or nothing connected.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// "host:port", "[v6]:port" or "host" (port defaults to `fallback`).
std::pair<std::string, std::string> split_authority(std::string_view authority, std::string_view fallback) {
  auto colon = authority.rfind(':');
  // The last colon is taken; a ']' after it means the colon was inside an IPv6 literal with no
  // port. "[::1]:8080" gives "[::1]" and "8080", "[::1]" gives itself and the fallback.
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) {
    return {std::string(authority), std::string(fallback)};
  }
  return {std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
}

std::string status_reply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Proxy\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace

struct RecordingProxy::Impl {
  int listen_fd = -1;
  int port = 0;
  // A byte written to wake[1] makes accept_loop return.
  int wake[2] = {-1, -1};
  std::thread acceptor;

  std::mutex mutex;
  std::vector<ProxiedRequest> seen;
  // Once set, every later request is answered with this; it is still recorded first.
  std::optional<std::pair<int, std::string>> canned;
  std::map<std::string, std::string> hosts;
  std::vector<std::thread> workers;
  std::vector<int> open;  // sockets a worker is using, shut down on stop
  bool stopping = false;

  // Registers a socket so stop can wake whoever blocks on it; false when already stopping.
  bool hold(int fd) {
    std::lock_guard lock(mutex);
    // A socket held after the destructor's shutdown sweep would never be shut down, and its worker
    // could block forever and stall the join.
    if (stopping) return false;
    open.push_back(fd);
    return true;
  }
  void release(int fd) {
    {
      std::lock_guard lock(mutex);
      // Removed before closing, so the destructor never shuts down a descriptor number already
      // reused elsewhere.
      open.erase(std::remove(open.begin(), open.end(), fd), open.end());
    }
    ::close(fd);
  }

  int reach(const std::string& host, const std::string& port_text) {
    std::string address = host;
    {
      std::lock_guard lock(mutex);
      // Looked up lower-cased as map_host stores it; an unmapped name is resolved as given.
      if (auto it = hosts.find(to_lower_ascii(host)); it != hosts.end()) address = it->second;
    }
    return connect_to(address, port_text);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // The wake pipe is checked first, so a stop wins over a waiting connection.
      if (fds[1].revents != 0) return;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!hold(fd)) {
        ::close(fd);
        return;
      }
      std::lock_guard lock(mutex);
      // release closes the client socket after serve, whichever way serve returned.
      workers.emplace_back([this, fd] {
        serve(fd);
        release(fd);
      });
    }
  }

  void serve(int client) {
    std::string head, rest;
    if (!read_head(client, head, rest)) return;
    ProxiedRequest request;
    auto lines = split(head, '\n');
    auto first = split(trim(lines.front()), ' ');
    if (first.size() != 3) {
      send_all(client, status_reply(400, "bad request line"));
      return;
    }
    request.method = first[0];
    request.target = first[1];
    std::size_t length = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::string_view line = trim(lines[i]);
      auto colon = line.find(':');
      // Lines without a colon are skipped, including the empty one the head's final CRLF leaves.
      if (colon == std::string_view::npos) continue;
      std::string key(trim(line.substr(0, colon)));
      std::string value(trim(line.substr(colon + 1)));
      if (equals_ignoring_case(key, "Content-Length")) length = std::stoul(value);
      request.headers.emplace_back(std::move(key), std::move(value));
    }
    // A CONNECT's bytes after the head belong to the tunnel and are passed on as early data
    // instead of a body.
    if (request.method != "CONNECT") {
      char block[4096];
      while (rest.size() < length) {
        ssize_t n = ::recv(client, block, sizeof block, 0);
        if (n <= 0) return;
        rest.append(block, static_cast<std::size_t>(n));
      }
      // Bytes beyond Content-Length are dropped.
      request.body = rest.substr(0, length);
    }

    std::optional<std::pair<int, std::string>> answer;
    {
      std::lock_guard lock(mutex);
      // Recorded before any answer, so requests() also lists requests answered with the canned
      // reply or whose target was unreachable.
      seen.push_back(request);
      // Copied under the lock so a concurrent answer_with cannot change it while in use.
      answer = canned;
    }
    if (answer) {
      send_all(client, status_reply(answer->first, answer->second));
      return;
    }
    if (request.method == "CONNECT") {
      tunnel(client, request.target, rest);
    } else {
      forward(client, request);
    }
  }

  void tunnel(int client, const std::string& authority, const std::string& early) {
    auto [host, port_text] = split_authority(authority, "443");
    int upstream = reach(host, port_text);
    if (upstream < 0) {
      send_all(client, status_reply(502, "cannot reach " + authority));
      return;
    }
    // hold fails only once stopping; the upstream is then closed without a reply.
    if (!hold(upstream)) {
      ::close(upstream);
      return;
    }
    // Bytes the client sent right after the CONNECT head go upstream first, so none are lost.
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(upstream, early)) {
      char block[16384];
      for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) break;
        // The client side is read first when both are ready; each pass moves one recv's worth one
        // way, and either side closing ends the tunnel.
        int from = (fds[0].revents != 0) ? client : upstream;
        int to = from == client ? upstream : client;
        ssize_t n = ::recv(from, block, sizeof block, 0);
        if (n <= 0 || !send_all(to, std::string_view(block, static_cast<std::size_t>(n)))) break;
      }
    }
    release(upstream);
  }

  // Sends an absolute-form request on as origin-form and relays the answer until the target
  // closes; one request per connection keeps this simple.
  void forward(int client, const ProxiedRequest& request) {
    std::string_view url = request.target;
    if (!starts_with_ignoring_case(url, "http://")) {
      send_all(client, status_reply(400, "this proxy forwards http:// targets only"));
      return;
    }
    url.remove_prefix(7);
    auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    std::string path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    auto [host, port_text] = split_authority(authority, "80");
    int upstream = reach(host, port_text);
    if (upstream < 0) {
      send_all(client, status_reply(502, "cannot reach " + std::string(authority)));
      return;
    }
    if (!hold(upstream)) {
      ::close(upstream);
      return;
    }
    std::string out = request.method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [key, value] : request.headers) {
      // Proxy-* and Connection headers are dropped and one Connection: close is added, so the
      // target closes after its answer, which is what ends the relay loop below.
      if (starts_with_ignoring_case(key, "Proxy-") || equals_ignoring_case(key, "Connection")) continue;
      out += key + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + request.body;
    if (send_all(upstream, out)) {
      char block[16384];
      // The answer is copied verbatim, unparsed, until the target closes or the client stops
      // taking it.
      for (;;) {
        ssize_t n = ::recv(upstream, block, sizeof block, 0);
        if (n <= 0 || !send_all(client, std::string_view(block, static_cast<std::size_t>(n)))) break;
      }
    }
    release(upstream);
  }
};

RecordingProxy::RecordingProxy() : impl_(std::make_unique<Impl>()) {
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) throw std::runtime_error("recording proxy: pipe failed");
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the OS choose a free port, which getsockname reads back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (impl_->listen_fd < 0 || ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("recording proxy: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(addr.sin_port);
  // The raw Impl pointer is enough: the destructor joins this thread before impl_ is destroyed.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

RecordingProxy::~RecordingProxy() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Under the mutex with stopping set, no socket can be held after this sweep.
    for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
  }
  char byte = 0;
  (void)!::write(impl_->wake[1], &byte, 1);
  // The acceptor is joined first, so the workers list no longer grows while it is iterated.
  impl_->acceptor.join();
  for (auto& worker : impl_->workers) worker.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

std::string RecordingProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

int RecordingProxy::port() const {
  return impl_->port;
}

void RecordingProxy::map_host(std::string name, std::string address) {
  std::lock_guard lock(impl_->mutex);
  // A repeated name replaces the earlier address; only later connections use it.
  impl_->hosts[to_lower_ascii(name)] = std::move(address);
}

void RecordingProxy::answer_with(int status, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned = std::make_pair(status, std::move(body));
}

std::vector<ProxiedRequest> RecordingProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy, so the caller can inspect it while workers keep appending.
  return impl_->seen;
}

}  // namespace vey::testing
