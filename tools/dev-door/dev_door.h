#pragma once
// vey-dev-door: the window client's game door without a window, for developing a game that talks
// to it. Its flags are read by the parser and the help alike.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/env.h"

namespace vey::devdoor {

struct DoorFlag {
  std::string_view name;
  std::string_view value;  // empty for a switch
  std::string_view help;
};

inline constexpr DoorFlag kDoorFlags[] = {
    {"--ask", "", "ask on this terminal for every signature, as the window's prompt does (the default on a terminal)"},
    {"--allow", "N", "answer every prompt with \"Allow N\" (1, 25 or 100) without asking"},
    {"--refuse", "", "answer every prompt with \"Refuse\" (the default when input is not a terminal)"},
    {"--socket", "PATH", "listen at PATH instead of where the window client would"},
    {"--host", "URL", "the origin games are told about and profiles are read from (default: $VEY_HOST or vey's)"},
    {"--help", "", "show this help"},
};

std::string door_usage();

struct DoorStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool in_is_terminal = false;
};

// A whole run: parses `args` (without the program name), unlocks the account on the terminal,
// opens the door, and then runs the game after "--" with VEY_LAUNCHER_SOCKET set and returns its
// exit status, or without a game serves until SIGINT or SIGTERM. 2 for bad arguments, 1 when the
// door does not open.
int run_dev_door(const std::vector<std::string>& args, const Environment& env, DoorStreams io,
                 std::string_view default_origin);

}  // namespace vey::devdoor
