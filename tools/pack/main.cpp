// vey-pack: writes the depot document of a build folder. See pack_cli.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "pack_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vey::pack::run_pack(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
