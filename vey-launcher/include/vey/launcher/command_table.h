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
  // The flags this command reads besides the global ones, in the order its completion offers them.
  std::vector<std::string_view> flags;
};

// Every flag, in the order the help text lists them: the parser and the help both read it.
struct FlagRow {
  std::string_view name;   // "--host"
  std::string_view value;  // the help's word for its value ("URL"); empty for a switch
  bool takes_value = false;
  std::vector<std::string> help;  // one entry a line; none: the flag belongs to `vey dev help`
  bool global = false;            // read for every command (the settings), not by one command's own code
};
std::span<const FlagRow> flag_table();
const FlagRow* find_flag(std::string_view name);

std::span<const CommandRow> command_table();
const CommandRow* find_command(std::string_view name);

// Every flag `row` reads: the global ones, then its own.
std::vector<std::string_view> flags_of(const CommandRow& row);

// A command's own words (`vey account new`, `vey pair show`): one row per word.
struct SubcommandRow {
  std::string_view word;
  Handler handler;
};
const SubcommandRow* find_subcommand(std::span<const SubcommandRow> rows, std::string_view word);

// The whole help text, ending in a newline.
std::string help_text();

}  // namespace vey::launcher
