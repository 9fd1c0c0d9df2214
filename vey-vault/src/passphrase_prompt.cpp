#include "vey/vault/passphrase_prompt.h"

#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <istream>
#include <iterator>
#include <ostream>
#include <streambuf>

#include "vey/core/files.h"

namespace vey::vault {
namespace {

// What a signal handler needs to give the terminal its echo back: set only while echo is off.
volatile std::sig_atomic_t echo_fd = -1;
termios echo_saved{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ctrl-C, a kill or a hang-up at the prompt: echo comes back, then the process ends as the signal
// would have ended it.
void restore_echo_and_end(int number) {
  if (echo_fd >= 0) ::tcsetattr(echo_fd, TCSANOW, &echo_saved);
  ::signal(number, SIG_DFL);
  ::raise(number);  // delivered as soon as this handler returns
}

// Turns echo off for its lifetime when `fd` is a terminal whose attributes can be read, and puts
// the old attributes back however the read ends, a terminating signal included.
class EchoOff {
 public:
  explicit EchoOff(const PromptStreams& io) : fd_(io.fd) {
    if (!io.is_terminal || ::tcgetattr(fd_, &saved_) != 0) return;
    echo_saved = saved_;
    echo_fd = fd_;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = restore_echo_and_end;
      sigemptyset(&action.sa_mask);
      ::sigaction(kEndingSignals[i], &action, &old_[i]);
      // A signal the process ignores stays ignored.
      if (old_[i].sa_handler == SIG_IGN) ::sigaction(kEndingSignals[i], &old_[i], nullptr);
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    if (echo_fd == fd_) {
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &old_[i], nullptr);
      echo_fd = -1;
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  struct sigaction old_[std::size(kEndingSignals)]{};
  bool active_ = false;
};

}  // namespace

void terminal_warning(const PromptStreams& io) {
  termios attrs{};
  if (io.is_terminal && ::tcgetattr(io.fd, &attrs) != 0) {
    io.err << "! this terminal will show what you type — nothing here can hide it on this platform "
              "yet\n";
    io.err.flush();
  }
}

Result<Secret> read_hidden_line(std::string_view prompt, const PromptStreams& io) {
  io.err << prompt;
  io.err.flush();
  EchoOff echo(io);

  // Byte by byte into the secret's own buffer, so the line is never copied into a string that
  // nobody wipes.
  Secret line;
  bool any = false;
  std::streambuf* buf = io.in.rdbuf();
  while (true) {
    errno = 0;
    auto c = std::char_traits<char>::eof();
    bool failed = false;
    try {
      if (buf != nullptr) c = buf->sbumpc();
    } catch (const std::exception&) {
      // A file stream's buffer throws when read(2) fails (standard input is a directory, say).
      failed = true;
      if (errno == 0) errno = EIO;
    }
    if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
      if (failed || (errno != 0 && errno != EAGAIN)) {
        int error = errno;
        if (any && echo.active()) io.err << '\n';
        return fail("cannot read from stdin: " + errno_text(error));
      }
      break;
    }
    any = true;
    char ch = std::char_traits<char>::to_char_type(c);
    if (ch == '\n') break;
    line.push_back(ch);
  }
  if (!any) {
    io.in.setstate(std::ios::eofbit);
    return fail("stdin closed before anything was typed");
  }
  if (echo.active()) {
    io.err << '\n';
    io.err.flush();
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

Result<Secret> read_new_passphrase(const PromptStreams& io) {
  auto first = read_hidden_line("a passphrase for this account: ", io);
  if (!first) return first;
  auto second = read_hidden_line("type it again: ", io);
  if (!second) return second;
  if (!(*first == *second)) return fail("those two did not match — nothing was written");
  return first;
}

}  // namespace vey::vault
