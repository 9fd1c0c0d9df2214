#pragma once
// Runs a real program with arguments, environment and standard input, and collects what it
// printed and how it ended. Used by the end-to-end tests of the `vey` binary.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vey::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the whole environment of the child
  std::string input;                       // written to standard input, which is then closed
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{60000};  // killed with SIGKILL past this
};

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options);

// The path of the built `vey` binary, set by the test target's build.
inline std::filesystem::path vey_binary() {
#ifdef VEY_BINARY
  return VEY_BINARY;
#else
  const char* p = std::getenv("VEY_BINARY");
  return p != nullptr ? p : "vey";
#endif
}

// A child environment of its own under `root`: HOME, the XDG directories, a plain PATH, the
// sanitizers' settings if the runner has them, and no proxy or VEY_* variables from the runner.
std::map<std::string, std::string> isolated_env(const std::filesystem::path& root);

}  // namespace vey::testing
