/*
 * Starts child processes and waits for them. start_process spawns a LaunchSpec in its working
 * directory, with this process's environment overlaid by the spec's. start_held_process forks a
 * child that waits on a go pipe before exec; HeldProcess::release lets it run and learns of exec
 * failure through a second pipe. start_command runs a PATH-searched command with the unchanged
 * environment. wait_for_exit, reap_when_done and TerminalSignalsDeferred cover waiting, retrying
 * after interrupts.
 */
#include "vey/depot/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "vey/core/files.h"

extern char** environ;

namespace vey::depot {
namespace {

// argv or envp for posix_spawn: pointers into `owned`, ending in a null pointer.
std::vector<char*> pointers(std::vector<std::string>& owned) {
  std::vector<char*> out;
  out.reserve(owned.size() + 1);
  // The pointers stay valid only while owned is neither resized nor destroyed.
  for (std::string& s : owned) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// This process's environment with `overrides` set on top (replacing entries of the same name).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  // A null environ is treated as an empty environment.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // An entry without '=' uses the whole entry as its name.
    std::string name(entry.substr(0, eq));
    // Every entry whose name is overridden is dropped, duplicates included.
    if (!overrides.contains(name)) out.emplace_back(entry);
  }
  // Overrides are appended in the map's name order.
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

// Owns a posix_spawn_file_actions_t: it is destroyed only if init succeeded, and copying is
// deleted so it is never destroyed twice.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// The program's own path, then its arguments.
std::vector<std::string> argv_of(const LaunchSpec& spec) {
  std::vector<std::string> argv;
  argv.reserve(spec.args.size() + 1);
  // argv[0] is the program's full path, not just its file name.
  argv.push_back(spec.program.string());
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  return argv;
}

}  // namespace

Result<pid_t> start_process(const LaunchSpec& spec) {
  FileActions actions;
  // An init failure is reported as out of memory.
  if (!actions.ok()) return fail(errno_text(ENOMEM));
  // The chdir runs in the child before exec; the _np call is a non-portable extension.
  if (int e = ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd.c_str()); e != 0) {
    return fail(errno_text(e));
  }
  std::vector<std::string> argv_owned = argv_of(spec);
  std::vector<std::string> env_owned = environment_with(spec.env);
  auto argv = pointers(argv_owned);
  auto envp = pointers(env_owned);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so the program path is used as it is.
  if (int e = ::posix_spawn(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), envp.data()); e != 0) {
    return fail(errno_text(e));
  }
  return pid;
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept
    : pid_(other.pid_), go_fd_(other.go_fd_), report_fd_(other.report_fd_) {
  // The moved-from object is left with -1s, so its destructor does nothing.
  other.pid_ = -1;
  other.go_fd_ = -1;
  other.report_fd_ = -1;
}

HeldProcess::~HeldProcess() {
  // A live go descriptor means release was never called. After a successful release the destructor
  // does not wait, and the caller reaps the child.
  if (go_fd_ >= 0) {
    ::close(go_fd_);  // the child sees the end of the pipe without a go and exits unrun
    ::close(report_fd_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Status HeldProcess::release() {
  // Calling release again returns success and does nothing.
  if (go_fd_ < 0) return {};
  char go = 'g';
  while (::write(go_fd_, &go, 1) < 0 && errno == EINTR) {
  }
  ::close(go_fd_);
  go_fd_ = -1;
  // The report pipe closes on a successful exec; an errno arrives when it failed.
  int error = 0;
  ssize_t n;
  // A read of 0 bytes means exec closed the close-on-exec write end, which is success; a full int
  // is the child's errno.
  while ((n = ::read(report_fd_, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report_fd_);
  report_fd_ = -1;
  if (n == static_cast<ssize_t>(sizeof error)) {
    // The child has already hit _exit(127) after the failed exec, so it is reaped here and does
    // not linger.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(errno_text(error));
  }
  return {};
}

Result<HeldProcess> start_held_process(const LaunchSpec& spec) {
  // These checks run before the fork so common errors come back directly; the child still reports
  // any chdir or exec failure.
  if (::access(spec.program.c_str(), X_OK) != 0) return fail(errno_text(errno));
  if (::access(spec.cwd.c_str(), X_OK) != 0) return fail(errno_text(errno));
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> argv_owned = argv_of(spec);
  std::vector<std::string> env_owned = environment_with(spec.env);
  auto argv = pointers(argv_owned);
  auto envp = pointers(env_owned);
  int go[2];
  int report[2];
  // Close-on-exec on both pipes is what lets a successful exec close the report end and signal
  // success.
  if (::pipe2(go, O_CLOEXEC) != 0) return fail(errno_text(errno));
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(go[0]);
    ::close(go[1]);
    return fail(errno_text(e));
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {go[0], go[1], report[0], report[1]}) ::close(fd);
    return fail(errno_text(e));
  }
  if (pid == 0) {
    ::close(go[1]);
    ::close(report[0]);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(go[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    // End of pipe (the parent closed without writing) or a read error means the child exits
    // without running the program.
    if (n != 1) ::_exit(127);
    // A failed chdir skips execve, and its errno is reported the same way as an exec failure.
    if (::chdir(spec.cwd.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
    int error = errno;  // execve returns only when it failed
    while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(go[0]);
  ::close(report[1]);
  // The parent keeps the go write end and the report read end.
  return HeldProcess(pid, go[1], report[0]);
}

Result<pid_t> start_command(const std::vector<std::string>& words) {
  // An empty word list or an empty command name is reported as not found.
  if (words.empty() || words.front().empty()) return fail(errno_text(ENOENT));
  std::vector<std::string> argv_owned = words;
  auto argv = pointers(argv_owned);
  pid_t pid = 0;
  // posix_spawnp searches PATH, and the child inherits this process's working directory and
  // environment unchanged.
  if (int e = ::posix_spawnp(&pid, argv_owned.front().c_str(), nullptr, nullptr, argv.data(), environ); e != 0) {
    return fail(errno_text(e));
  }
  return pid;
}

Result<ExitStatus> wait_for_exit(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    // Any error other than EINTR, such as a pid that was already reaped, fails.
    return fail(errno_text(errno));
  }
  ExitStatus out;
  // A status that is neither an exit nor a signal leaves both fields at their defaults.
  if (WIFEXITED(status)) {
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
  return out;
}

void reap_when_done(pid_t pid, std::function<void(Result<ExitStatus>)> ended) {
  // The detached thread owns the callback, which runs on that thread rather than the caller's.
  std::thread([pid, ended = std::move(ended)] {
    Result<ExitStatus> status = wait_for_exit(pid);
    if (ended) ended(std::move(status));
  }).detach();
}

namespace {
// Because the handler does nothing, SIGINT and SIGQUIT no longer end this process; they only
// interrupt a blocking call.
void interrupt_only(int) {}
}  // namespace

// The old handlers are saved so the destructor can restore them; the object's lifetime should span
// the wait.
TerminalSignalsDeferred::TerminalSignalsDeferred() {
  struct sigaction action {};
  action.sa_handler = interrupt_only;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait returns EINTR and is retried
  ::sigaction(SIGINT, &action, &old_int_);
  ::sigaction(SIGQUIT, &action, &old_quit_);
}

TerminalSignalsDeferred::~TerminalSignalsDeferred() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGQUIT, &old_quit_, nullptr);
}

bool process_exists(std::int64_t pid) {
  // Zero and negative values would address process groups in kill, and larger values would not fit
  // pid_t.
  if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 only tests existence; a process owned by another user fails with EPERM and reads as
  // not existing.
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace vey::depot
