#include "vey/broker/door.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "vey/broker/protocol.h"
#include "vey/broker/socket_path.h"
#include "vey/core/files.h"

namespace vey::broker {

// What the accept thread and the connection threads share beyond the context: the sockets being
// served, so closing the door can end them, and the connection threads, so it can wait for them.
// A thread is joined, not left detached: one still exiting as the program ends races the
// libraries' own end-of-program cleanup of its thread-local state.
struct DoorRun {
  std::shared_ptr<DoorContext> context;
  int listen_fd = -1;
  std::mutex mutex;
  std::set<int> served;                          // REQUIRES: mutex
  std::map<std::uint64_t, std::thread> threads;  // REQUIRES: mutex; every one not yet joined, by number
  std::vector<std::uint64_t> finished;           // REQUIRES: mutex; numbers of those done serving
  std::uint64_t next_number = 0;                 // REQUIRES: mutex
  bool stopping = false;                         // REQUIRES: mutex
};

namespace {

constexpr std::size_t kReadChunk = 8192;
// Bytes of handled lines kept at the front of the buffer before it is compacted.
constexpr std::size_t kCompactAfter = 64 * 1024;

// The whole line and its line feed, or false when the game stopped listening.
bool write_line(int fd, const std::string& reply) {
  std::string out = reply;
  out += '\n';
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Ends a connection; `number` names its thread, which is done serving and is joined later.
void uncount(DoorRun& run, int fd, std::optional<std::uint64_t> number) {
  std::lock_guard lock(run.mutex);
  run.served.erase(fd);
  ::close(fd);
  run.context->connections.fetch_sub(1);
  if (number) run.finished.push_back(*number);
}

// Takes the threads that are done serving, to be joined outside the lock.
std::vector<std::thread> take_finished(DoorRun& run) {
  std::vector<std::thread> done;
  for (std::uint64_t number : run.finished) {
    auto at = run.threads.find(number);
    done.push_back(std::move(at->second));
    run.threads.erase(at);
  }
  run.finished.clear();
  return done;
}

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

void serve(DoorRun& run, int fd, net::OriginClient& client) {
  DoorContext& context = *run.context;
  DoorSession session(context, client);
  std::string buffer;
  std::size_t start = 0;    // where the current line begins
  std::size_t scanned = 0;  // no line feed before this
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    for (;;) {
      const std::size_t feed = buffer.find('\n', scanned);
      const std::size_t length = (feed == std::string::npos ? buffer.size() : feed) - start;
      if (length > context.max_line) {
        write_line(fd, compact_json(failure_reply("request line over " + std::to_string(context.max_line) + " bytes")));
        return;
      }
      if (feed == std::string::npos) {
        scanned = buffer.size();
        break;
      }
      const LineOutcome outcome = session.handle_line(std::string_view(buffer).substr(start, length));
      if (outcome.reply && !write_line(fd, *outcome.reply)) return;
      if (outcome.close) return;
      start = scanned = feed + 1;
    }
    if (start == buffer.size()) {
      buffer.clear();
      start = scanned = 0;
    } else if (start >= kCompactAfter) {
      buffer.erase(0, start);
      scanned -= start;
      start = 0;
    }
  }
}

void accept_loop(const std::shared_ptr<DoorRun>& run) {
  DoorContext& context = *run->context;
  for (;;) {
    const int fd = ::accept4(run->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A game that gave up before we took its connection is not the door failing.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      const int error = errno;
      std::lock_guard lock(run->mutex);
      if (!run->stopping) context.report("vey: the door stopped accepting (" + errno_text(error) + ")");
      return;
    }
    if (context.connections.load() >= context.max_connections) {
      context.report("vey: " + std::to_string(context.max_connections) +
                     " games already hold the door — refusing one more");
      ::close(fd);
      continue;
    }
    std::vector<std::thread> done;
    {
      std::lock_guard lock(run->mutex);
      if (run->stopping) {
        ::close(fd);
        return;
      }
      context.connections.fetch_add(1);
      run->served.insert(fd);
      done = take_finished(*run);
    }
    join_all(done);
    try {
      auto client = std::make_shared<net::OriginClient>(context.env, context.agent_limits);
      // Started under the lock, so the thread is in the map before it can report itself done, and
      // in its place in the map, so nothing can fail between its start and its being kept.
      std::lock_guard lock(run->mutex);
      const std::uint64_t number = run->next_number++;
      run->threads.try_emplace(number, [run, fd, client, number] {
        ::pthread_setname_np(::pthread_self(), "vey-door");
        serve(*run, fd, *client);
        uncount(*run, fd, number);
      });
    } catch (const std::exception& e) {
      context.report(std::string("vey: could not serve a game (") + e.what() + ")");
      uncount(*run, fd, std::nullopt);
    }
  }
}

}  // namespace

Door::Door(std::filesystem::path path, std::shared_ptr<DoorRun> run) : path_(std::move(path)), run_(std::move(run)) {
  accept_thread_ = std::thread([run = run_] { accept_loop(run); });
}

Door::~Door() {
  close();
}

void Door::close() {
  if (closed_) return;
  closed_ = true;
  {
    std::lock_guard lock(run_->mutex);
    run_->stopping = true;
    // A listening socket shut down makes the waiting accept return at once.
    ::shutdown(run_->listen_fd, SHUT_RDWR);
    for (int fd : run_->served) ::shutdown(fd, SHUT_RDWR);
  }
  accept_thread_.join();
  ::close(run_->listen_fd);
  run_->context->consent.close();
  // No thread starts once the accept thread has ended.
  std::vector<std::thread> serving;
  {
    std::lock_guard lock(run_->mutex);
    for (auto& [number, t] : run_->threads) serving.push_back(std::move(t));
    run_->threads.clear();
    run_->finished.clear();
  }
  join_all(serving);
}

Result<std::unique_ptr<Door>> open_door(std::shared_ptr<DoorContext> context) {
  const std::filesystem::path path = door_socket_path(context->env);
  return open_door_at(std::move(context), path);
}

namespace {

// Restores the process's file mode mask when the opening ends, however it ends.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

Result<int> bind_socket(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("could not make a socket: " + errno_text(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.data(), text.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(text + ": " + errno_text(error));
  }
  if (::chmod(text.c_str(), 0600) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(text + ": " + errno_text(error));
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<Door>> open_door_at(std::shared_ptr<DoorContext> context, const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (auto usable = check_socket_path(path); !usable) return fail(usable.error());

  int fd = -1;
  {
    // Everything made from here on is ours alone, so the socket can never be reached by anyone
    // else, not even between its creation and its chmod.
    UmaskScope private_files(077);
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    struct stat st {};
    const bool parent_existed = ::stat(parent.c_str(), &st) == 0;
    if (auto made = make_dirs(parent, 0700); !made) return fail(path_error(parent, made.error()));
    // Only a directory the door made is tightened: a shared directory someone named for the
    // socket keeps the modes its owner gave it.
    if (!parent_existed) ::chmod(parent.c_str(), 0700);

    if (::lstat(text.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        return fail(text +
                    " is there and is not a socket — the door will not delete it. Move it away, or point "
                    "VEY_LAUNCHER_SOCKET somewhere else.");
      }
      ::unlink(text.c_str());  // left by an earlier run; a failure shows up at bind
    }
    auto bound = bind_socket(path);
    if (!bound) return fail(bound.error());
    fd = *bound;
  }

  // Set before the accept thread exists, so no connection thread reads the environment while it
  // is being rewritten.
  if (context->export_path) context->export_path(text);
  auto run = std::make_shared<DoorRun>();
  run->context = std::move(context);
  run->listen_fd = fd;
  try {
    return std::make_unique<Door>(path, std::move(run));
  } catch (const std::exception& e) {
    ::close(fd);
    return fail(std::string("could not start the door: ") + e.what());
  }
}

}  // namespace vey::broker
