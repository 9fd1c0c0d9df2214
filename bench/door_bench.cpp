// The game door against the floor a Unix-domain socket sets: requests per second for `identity`
// on one connection and on 32 connections at once, beside a bare line echo server of our own
// measured in the same run; and what 32 connected games cost in memory.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vey/broker/door.h"
#include "vey/broker/protocol.h"
#include "vey/testing/game_client.h"
#include "vey/testing/sandbox.h"

namespace {

using vey::testing::GameClient;

// Reads lines in 8 KiB chunks, as the door does, and writes each one straight back.
class EchoServer {
 public:
  explicit EchoServer(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0) {
      std::perror("echo server");
      std::abort();
    }
    std::thread([fd = fd_] {
      for (;;) {
        const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
          if (errno == EINTR) continue;
          return;
        }
        std::thread(serve, conn).detach();
      }
    }).detach();
  }

 private:
  static void serve(int fd) {
    std::string buffer;
    std::array<char, 8192> chunk{};
    for (;;) {
      const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n <= 0) break;
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t feed; (feed = buffer.find('\n', start)) != std::string::npos; start = feed + 1) {
        const std::string line = buffer.substr(start, feed - start + 1);
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
          ::close(fd);
          return;
        }
      }
      buffer.erase(0, start);
    }
    ::close(fd);
  }
  int fd_ = -1;
};

struct Servers {
  vey::testing::Sandbox box;
  std::filesystem::path door_path = box.path("door.sock");
  std::filesystem::path echo_path = box.path("echo.sock");
  std::shared_ptr<vey::broker::DoorContext> context;
  std::unique_ptr<vey::broker::Door> door;
  std::unique_ptr<EchoServer> echo;

  Servers() {
    auto signer = std::make_shared<vey::broker::SignerState>(box.path("keystore.json"));
    context =
        std::make_shared<vey::broker::DoorContext>("https://origin.vey.example", signer, vey::Environment::fixed({}));
    context->export_path = [](const std::string&) {};
    // Google Benchmark starts each round's 32 games while the last round's are still being
    // uncounted; the limit itself is one atomic load per connection and costs nothing here.
    context->max_connections = 1024;
    auto opened = vey::broker::open_door_at(context, door_path);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      std::abort();
    }
    door = std::move(*opened);
    echo = std::make_unique<EchoServer>(echo_path);
  }
};

Servers& servers() {
  static Servers* s = new Servers();  // lives as long as the process, like the door itself
  return *s;
}

const std::string kIdentity = "{\"op\":\"identity\"}\n";

GameClient connect_or_die(const std::filesystem::path& path) {
  auto client = GameClient::connect(path);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    std::abort();
  }
  return std::move(*client);
}

void round_trips(benchmark::State& state, GameClient& client) {
  for (auto _ : state) {
    if (!client.send_raw(kIdentity)) {
      state.SkipWithError("send failed");
      break;
    }
    auto line = client.read_line();
    if (!line) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}

void EchoLine(benchmark::State& state) {
  GameClient client = connect_or_die(servers().echo_path);
  round_trips(state, client);
}

void DoorIdentity(benchmark::State& state) {
  GameClient client = connect_or_die(servers().door_path);
  if (!client.hello("bench")) state.SkipWithError("hello failed");
  round_trips(state, client);
}

// The door's own work for one identity line, without the socket: what is left of a round trip
// once the kernel's share is taken away.
void IdentityLineInProcess(benchmark::State& state) {
  Servers& s = servers();
  vey::net::OriginClient client(vey::Environment::fixed({}));
  vey::broker::DoorSession session(*s.context, client);
  session.handle_line(R"({"op":"hello","game":"bench"})");
  for (auto _ : state) benchmark::DoNotOptimize(session.handle_line(R"({"op":"identity"})"));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(IdentityLineInProcess);
BENCHMARK(EchoLine)->UseRealTime();
BENCHMARK(DoorIdentity)->UseRealTime();
BENCHMARK(EchoLine)->Threads(32)->UseRealTime();
BENCHMARK(DoorIdentity)->Threads(32)->UseRealTime();

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Resident memory of this process before and with 32 games connected and introduced. The
// benchmark process holds the door, the games' client ends and the echo server alike, so the
// difference is what the door's 32 connections (threads, buffers, origin clients) add.
void ThirtyTwoGamesConnected(benchmark::State& state) {
  Servers& s = servers();
  for (auto _ : state) {
    const long before = status_kib("VmRSS:");
    std::vector<GameClient> games;
    for (int i = 0; i < 32; ++i) {
      games.push_back(connect_or_die(s.door_path));
      if (!games.back().hello("game" + std::to_string(i)) || !games.back().send_raw(kIdentity) ||
          !games.back().read_line()) {
        state.SkipWithError("a game was not served");
      }
    }
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_with_32_kib"] = static_cast<double>(status_kib("VmRSS:"));
    state.counters["peak_rss_kib"] = static_cast<double>(status_kib("VmHWM:"));
    state.counters["door_connections"] = static_cast<double>(s.context->connections.load());
  }
}
BENCHMARK(ThirtyTwoGamesConnected)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
