#pragma once
// The command table: the dispatcher and the help text both read it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vey/launcher/command.h"

namespace vey::launcher {

struct CommandForm {
  std::string_view usage;  // after "vey "
  std::string_view help;
};

struct CommandRow {
  std::string_view name;
  std::vector<CommandForm> forms;
  Handler handler;  // null while the command is not built into this program
};

std::span<const CommandRow> command_table();
const CommandRow* find_command(std::string_view name);

// The whole help text, ending in a newline.
std::string help_text();

}  // namespace vey::launcher
