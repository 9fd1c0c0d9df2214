#include "vey/vault/passphrase_prompt.h"

#include <termios.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <streambuf>

#include "vey/core/files.h"

namespace vey::vault {
namespace {

// Turns echo off for its lifetime when `fd` is a terminal whose attributes can be read, and puts
// the old attributes back however the read ends.
class EchoOff {
 public:
  explicit EchoOff(const PromptStreams& io) : fd_(io.fd) {
    if (!io.is_terminal || ::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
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
    auto c = buf != nullptr ? buf->sbumpc() : std::char_traits<char>::eof();
    if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
      if (errno != 0 && errno != EAGAIN) {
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
