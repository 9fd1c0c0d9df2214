// The `vey` frame end to end: what a person sees for help, bad arguments and unknown commands.
#include <array>

#include <gtest/gtest.h>

#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {

// Runs the vey binary with each case's arguments in the same sandbox's isolated environment. No
// command, or help, prints help on stdout with exit 0 and empty stderr. --help is treated as an
// unknown flag. A flag missing its value, or given one it does not take, exits 2. An unknown
// command exits 1. In every failing case stdout stays empty.
TEST(Frame, HelpParseFailuresAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool help_on_stdout;
    std::string err;
  };
  const std::array cases{
      Case{{}, 0, true, ""},
      Case{{"help"}, 0, true, ""},
      Case{{"--help"}, 2, false, "vey: unknown flag --help\n"},
      Case{{"--games"}, 2, false, "vey: --games needs a value\n"},
      Case{{"--json=1", "list"}, 2, false, "vey: --json takes no value\n"},
      Case{{"frobnicate"}, 1, false, "vey: unknown command frobnicate — try `vey help`\n"},
  };
  Sandbox box;
  for (const auto& [args, status, help_on_stdout, err] : cases) {
    ProcessOptions options;
    options.args = args;
    options.env = isolated_env(box.root());
    auto r = run_process(vey_binary(), options);
    EXPECT_EQ(r.status, status) << (args.empty() ? "" : args.front());
    EXPECT_EQ(r.err, err);
    if (help_on_stdout) {
      EXPECT_TRUE(r.out.starts_with("vey — the desktop client\n\n")) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace vey::testing
