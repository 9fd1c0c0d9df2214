// vey-dev-door: the game door without a window. See dev_door.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "dev_door.h"

#ifndef VEY_DEFAULT_ORIGIN
// Passed to run_dev_door as its default_origin. A build can define VEY_DEFAULT_ORIGIN to replace
// this value.
#define VEY_DEFAULT_ORIGIN "https://origin.vey.example"
#endif

int main(int argc, char** argv) {
  // Drops argv[0], because run_dev_door takes its arguments without the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  return vey::devdoor::run_dev_door(args, vey::Environment::process(),
                                    {std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1}, VEY_DEFAULT_ORIGIN);
}
