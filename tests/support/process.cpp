/*
 * Starts a program with posix_spawn, its three standard streams tied to pipes, then writes
 * standard input and drains standard output and error from one poll loop until both output pipes
 * reach end of file or the deadline passes, and finally reaps the child. The child sees only the
 * map in ProcessOptions.env, which isolated_env builds for most tests. Failing to make the pipes
 * or to start the program throws std::runtime_error; a time-out is reported in the result instead.
 */
#include "vey/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vey::testing {

// The map starts empty, so proxy settings, VEY_* and every other variable of the runner are absent
// unless listed here; the directories are only named, not created.
std::map<std::string, std::string> isolated_env(const std::filesystem::path& root) {
  std::map<std::string, std::string> env{
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_STATE_HOME", (root / "state").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
  };
  // A sanitizer build's children report as the runner asked, with their stacks symbolized.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"}) {
    // Only variables the runner actually has are copied; an unset one stays absent rather than
    // empty.
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's ends out of the program; the dup2 actions make fresh descriptors
  // 0, 1 and 2 without that flag, so only those reach it.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The data() pointers stay valid because argv_text is not resized after this loop.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : options.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does not search PATH, and envp replaces the environment entirely.
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent must drop the child's ends: with its own copy of a write end open, reads would
  // never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("could not start " + program.string());
  }

  ProcessResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input the write end is closed at once, so the child reads end of file immediately.
  if (options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  ::signal(SIGPIPE, SIG_IGN);
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Recomputed each pass so every wake-up counts against one deadline: with 60000 ms and 59990
    // ms gone, poll waits at most 10.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Output read so far stays in the result; the remaining pipes are closed after the loop.
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any error but EAGAIN, such as the child having closed its input, gives up on the rest of
        // the input by counting it as written.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A normal exit sets status; a signal leaves status at -1 and sets signal, so a timed-out child
  // reports SIGKILL together with timed_out.
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace vey::testing
