#pragma once
// The whole `vey` program as a function, so it can run in-process with injected streams.
#include <iosfwd>
#include <span>
#include <string>

#include "vey/core/env.h"

namespace vey::launcher {

// Parses `args` (without the program name), runs one command and returns the exit status.
int run_cli(std::span<const std::string> args, const Environment& env, std::istream& in, std::ostream& out,
            std::ostream& err, bool stdin_is_terminal, bool stdout_is_terminal = false);

}  // namespace vey::launcher
