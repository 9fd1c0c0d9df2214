/*
 * Runs the dev origin binary as a child process so tests can talk to a real server. The
 * constructor spawns it with stderr sent to /dev/null, then polls the port file it writes and
 * builds the base URL from that port. base() stays empty if the spawn fails or no port appears
 * within 200 polls 25 ms apart. The destructor sends SIGTERM and waits, so the server lives
 * exactly as long as the owning object.
 */
#pragma once
// The real dev origin as a child process of a test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vey/core/files.h"
#include "vey/testing/sandbox.h"

// Declared so the child inherits the test's environment.
extern char** environ;

namespace vey::testing {

// The dev origin serving a folder on an OS-chosen port, stopped with the test.
class DevOriginProcess {
 public:
  // argv points into the strings held by args, so args must outlive the spawn.
  DevOriginProcess(const Sandbox& box, const std::string& dir) {
    const std::string port_file = box.path("origin.port").string();
    std::vector<std::string> args{DEV_ORIGIN_BINARY, "--dir", dir, "--port-file", port_file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File descriptor 2 in the child is opened on /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A failed spawn leaves pid_ at -1, which skips the polling and the destructor.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      auto text = read_file(port_file);
      // The port counts as written only once the line ends with a newline, so a half-written
      // number is never used.
      if (text && text->ends_with("\n")) {
        base_ = "http://127.0.0.1:" + text->substr(0, text->size() - 1);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~DevOriginProcess() {
    // Nothing was started, so there is nothing to stop.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // waitpid reaps the child after the signal so it does not linger.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace vey::testing
