// A TCP relay on 127.0.0.1 that holds every block it carries for a fixed time in each direction,
// so a loopback origin behaves like one a round trip away. For benchmarks only.
//
//   bench-delay-proxy LISTEN_PORT TARGET_PORT [DELAY_MS=10]
//
// Prints "ready" on standard output once it listens. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: a reader queues blocks stamped with when they may leave, a
// writer sends each at its time.
struct Lane {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<Clock::time_point, std::string>> blocks;  // an empty block means the end
};

void pump(int from, int to, std::chrono::milliseconds delay) {
  Lane lane;
  std::thread writer([&] {
    for (;;) {
      std::pair<Clock::time_point, std::string> block;
      {
        std::unique_lock lock(lane.mutex);
        lane.cv.wait(lock, [&] { return !lane.blocks.empty(); });
        block = std::move(lane.blocks.front());
        lane.blocks.pop_front();
      }
      std::this_thread::sleep_until(block.first);
      if (block.second.empty()) break;
      const char* p = block.second.data();
      std::size_t left = block.second.size();
      while (left > 0) {
        ssize_t n = ::send(to, p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    ::shutdown(to, SHUT_WR);
  });
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    std::lock_guard lock(lane.mutex);
    lane.blocks.emplace_back(Clock::now() + delay,
                             n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string());
    lane.cv.notify_one();
    if (n <= 0) break;
  }
  writer.join();
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT [DELAY_MS]\n", argv[0]);
    return 2;
  }
  const int listen_port = std::atoi(argv[1]);
  const int target_port = std::atoi(argv[2]);
  const std::chrono::milliseconds delay(argc > 3 ? std::atoi(argv[3]) : 10);

  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(listen_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
  if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 128) != 0) {
    std::perror("bench-delay-proxy");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([client, target_port, delay] {
      int upstream = connect_to(target_port);
      if (upstream < 0) {
        ::close(client);
        return;
      }
      std::thread up([&] { pump(client, upstream, delay); });
      pump(upstream, client, delay);
      up.join();
      ::close(upstream);
      ::close(client);
    }).detach();
  }
}
