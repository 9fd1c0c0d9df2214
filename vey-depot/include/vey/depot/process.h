#pragma once
// Starting, waiting for and probing the processes a launcher starts: games and the browser
// opener. Always posix_spawn with an argument vector; no shell ever sees these words.
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vey/core/result.h"
#include "vey/depot/launch.h"

namespace vey::depot {

// Starts the launch spec's program with its args in its working directory, with this process's own
// environment and its own entries set on top of it; standard streams are inherited. Fails
// with the system's text.
Result<pid_t> start_process(const LaunchSpec& spec);

// A game started but held before its program runs, so that the launcher's own lines about it
// ("playing … (pid …)") reach a shared terminal, pipe or file before anything the game writes.
// Ending without `release` lets the held child exit unrun (status 127) and reaps it.
class HeldProcess {
 public:
  HeldProcess(pid_t pid, int go_fd, int report_fd) : pid_(pid), go_fd_(go_fd), report_fd_(report_fd) {}
  HeldProcess(HeldProcess&& other) noexcept;
  HeldProcess& operator=(HeldProcess&&) = delete;
  HeldProcess(const HeldProcess&) = delete;
  ~HeldProcess();
  pid_t pid() const { return pid_; }
  // Lets the program run. Fails with the system's text when it could not be started after all
  // (the child is then reaped).
  Status release();

 private:
  pid_t pid_;
  int go_fd_;
  int report_fd_;
};

// As start_process, held until release. The program's path and working directory are checked
// first, so the usual failures come before anything is printed about the game.
Result<HeldProcess> start_held_process(const LaunchSpec& spec);

// Starts words[0] (searched in PATH when it has no "/") with the other words as arguments, in
// this process's working directory and environment. Fails with the system's text.
Result<pid_t> start_command(const std::vector<std::string>& words);

struct ExitStatus {
  std::optional<int> code;  // none when a signal ended the process
  int signal = 0;
};

// Waits for a child to end; a wait interrupted by a signal is retried.
Result<ExitStatus> wait_for_exit(pid_t pid);

// For a child started and not waited for in place (a game started from a window, the browser
// opener): a thread of its own waits for it, so it never lingers as a zombie, and then hands how
// it ended to `ended` on that thread. The thread is detached; `ended` must not need anything that
// may be gone by then.
void reap_when_done(pid_t pid, std::function<void(Result<ExitStatus>)> ended = nullptr);

// While a watched game runs, the terminal's Ctrl-C and Ctrl-\ reach the game (it shares the
// foreground process group) and end it; the launcher only lets them interrupt its wait, so it
// survives to record the playtime. The previous dispositions come back when this ends.
class TerminalSignalsDeferred {
 public:
  TerminalSignalsDeferred();
  ~TerminalSignalsDeferred();
  TerminalSignalsDeferred(const TerminalSignalsDeferred&) = delete;
  TerminalSignalsDeferred& operator=(const TerminalSignalsDeferred&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// A signal-0 probe: true when a process with this id exists and may be signalled by us.
// Ids below 1 never count (they name process groups, not processes).
bool process_exists(std::int64_t pid);

}  // namespace vey::depot
