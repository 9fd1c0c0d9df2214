/*
 * Tests the hidden-passphrase prompt against in-memory streams, a pseudo-terminal and a forked
 * child. With the fd set to -1 and the terminal flag false, read_hidden_line behaves as it does
 * for redirected stdin. With a real pty slave fd and the flag true, the prompt switches echo off.
 * Every call writes its prompt to the error stream, and the tests check both the returned line and
 * the exact text written there. The signal test forks so that the signal kills the child, while
 * the parent reads the terminal's flags before and after.
 */
#include "vey/vault/passphrase_prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vey/core/files.h"
#include "vey/testing/sandbox.h"

namespace vey::vault {
namespace {

// Owns the input and error streams. String streams cannot be copied, so each io() must refer to
// these same objects. That is why three read_hidden_line calls in a row continue from where the
// previous one stopped.
struct Piped {
  explicit Piped(std::string input) : in(std::move(input)) {}
  std::istringstream in;
  std::ostringstream err;
  // No terminal fd and the flag false: echo is never switched, so no newline is added after the
  // prompt.
  PromptStreams io() { return {in, err, -1, false}; }
};

TEST(HiddenLine, PipedInputReadsLineByLine) {
  // Mixes "\r\n", "\r\r\n" and a last line with no newline. The expectations show that every
  // trailing CR and LF is stripped while spaces inside the line are kept.
  Piped p("first\r\n second \r\r\nlast-without-newline");
  auto a = read_hidden_line("one: ", p.io());
  auto b = read_hidden_line("two: ", p.io());
  auto c = read_hidden_line("three: ", p.io());
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->view(), "first");
  EXPECT_EQ(b->view(), " second ");  // only line endings are removed
  EXPECT_EQ(c->view(), "last-without-newline");
  EXPECT_EQ(p.err.str(), "one: two: three: ");  // no newline when echo was never off

  // The stream is now exhausted with nothing read, which is an error rather than an empty line.
  auto end = read_hidden_line("four: ", p.io());
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), "stdin closed before anything was typed");

  // A lone newline is the contrast case: it gives a successful empty line, not the closed-stdin
  // error.
  Piped blank("\n");
  auto empty = read_hidden_line("p: ", blank.io());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(HiddenLine, NewPassphraseMustMatch) {
  // read_new_passphrase prompts twice, and succeeds only when both lines are equal.
  Piped same("hunter2\nhunter2\n");
  auto ok = read_new_passphrase(same.io());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->view(), "hunter2");
  EXPECT_EQ(same.err.str(), "a passphrase for this account: type it again: ");

  Piped differ("hunter2\nhunter3\n");
  auto bad = read_new_passphrase(differ.io());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "those two did not match — nothing was written");

  // Only one line is given, so the second read hits end of input. Its closed-stdin error comes
  // back unchanged instead of the mismatch text.
  Piped once("hunter2\n");
  auto closed = read_new_passphrase(once.io());
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "stdin closed before anything was typed");
}

TEST(HiddenLine, TerminalEchoIsOffWhileReadingAndRestoredAfter) {
  // A pty pair gives a real terminal for tcgetattr and tcsetattr. O_NOCTTY keeps it from becoming
  // the test process's controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(tty, &before), 0);
  // Echo must start on, or the later check that it was restored would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  // The stream stands in for the terminal's input; echo is read back inside the stream's
  // buffer, which is drained while the line is read.
  struct Probe : std::stringbuf {
    Probe(int fd, std::string text) : std::stringbuf(std::move(text)), fd_(fd) {}
    // Samples the slave's local flags each time the buffer is asked for more, records whether ECHO
    // was ever set, then defers to stringbuf.
    int_type uflow() override {
      termios now{};
      ::tcgetattr(fd_, &now);
      echo_seen |= (now.c_lflag & ECHO) != 0;
      return std::stringbuf::uflow();
    }
    int fd_;
    bool echo_seen = false;
  } probe(tty, "secret\n");
  std::istream in(&probe);
  std::ostringstream err;
  auto line = read_hidden_line("passphrase: ", {in, err, tty, true});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->view(), "secret");
  EXPECT_FALSE(probe.echo_seen);
  EXPECT_EQ(err.str(), "passphrase: \n");  // the newline the hidden entry swallowed

  termios after{};
  ASSERT_EQ(::tcgetattr(tty, &after), 0);
  // The whole c_lflag is compared, not only ECHO, so any other flag the prompt changes must also
  // be put back.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ::close(tty);
  ::close(master);
}

TEST(HiddenLine, AnUnreadableInputIsAnError) {
  // `< some/directory`: the file opens, and every read of it fails.
  testing::Sandbox box;
  std::filebuf directory;
  ASSERT_TRUE(directory.open(box.root(), std::ios::in));
  std::istream in(&directory);
  std::ostringstream err;
  auto line = read_hidden_line("passphrase: ", {in, err, -1, false});
  ASSERT_FALSE(line);
  // The expected text carries the errno for a directory. A failing read therefore surfaces as its
  // own error and is not taken as stdin closing.
  EXPECT_EQ(line.error(), "cannot read from stdin: " + errno_text(EISDIR));
}

TEST(HiddenLine, ASignalAtThePromptGivesTheTerminalItsEchoBack) {
  // Each signal gets a fresh pty and pipe, so one case's terminal state cannot leak into the next.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    // The child writes one byte into this pipe when the prompt first asks for input.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Asked for input once echo is off: say so, then wait for the signal.
      struct Waits : std::streambuf {
        explicit Waits(int fd) : fd_(fd) {}
        // Reached only once the prompt tries to read, which the existing comment places after echo
        // is off. It reports through the pipe, then pauses forever, so the child can end only by
        // the signal.
        int_type underflow() override {
          (void)!::write(fd_, "r", 1);
          for (;;) ::pause();
        }
        int fd_;
      } waits(ready[1]);
      std::istream in(&waits);
      std::ostringstream err;
      (void)read_hidden_line("passphrase: ", {in, err, tty, true});
      ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child's byte arrives, so the termios check below runs while the child sits
    // inside the read.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    termios during{};
    ASSERT_EQ(::tcgetattr(tty, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died from that very signal rather than exiting. Echo must also be back
    // on afterwards, as checked next.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    termios after{};
    ASSERT_EQ(::tcgetattr(tty, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    for (int fd : {ready[0], ready[1], tty, master}) ::close(fd);
  }
}

// A pipe's read end is a valid fd but not a terminal, so its attributes cannot be read. With the
// flag claiming a terminal, this must produce the warning.
TEST(TerminalWarning, OnlyWhenATerminalCannotHideInput) {
  std::istringstream in;
  std::ostringstream err;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Claimed to be a terminal, but its attributes cannot be read.
  terminal_warning({in, err, fds[0], true});
  EXPECT_EQ(err.str(),
            "! this terminal will show what you type — nothing here can hide it on this platform "
            "yet\n");
  std::ostringstream quiet;
  // The same fd with the flag false stays silent, so the warning depends on the flag.
  terminal_warning({in, quiet, fds[0], false});
  EXPECT_EQ(quiet.str(), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vey::vault
