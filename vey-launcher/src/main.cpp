/*
 * Program entry. It passes the arguments after the program name, the process environment, the
 * standard streams and whether stdin and stdout are terminals to run_cli, and returns its status.
 * Any exception that escapes becomes an internal-error line and exit status 1.
 */
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vey/core/terminal_text.h"
#include "vey/launcher/cli.h"

int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    // When argc is 0, the range starts at argv and is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto env = vey::Environment::process();
    int status = vey::launcher::run_cli(args, env, std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1,
                                        ::isatty(STDOUT_FILENO) == 1);
    std::cout.flush();
    return status;
  } catch (const std::exception& e) {
    // Standard output is flushed before the error line is written.
    std::cout.flush();
    std::cerr << "vey: internal error: " << vey::sanitize_lines(e.what()) << '\n';
  } catch (...) {
    std::cout.flush();
    std::cerr << "vey: internal error\n";
  }
  return 1;
}
