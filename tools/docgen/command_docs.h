#pragma once
// What the manual pages and the completions say about commands and flags, taken from the command
// table, the flag table and the desk's help so that none of it is typed twice.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vey/launcher/command_table.h"

namespace vey::docgen {

struct FlagDoc {
  std::string name;   // "--games"
  std::string value;  // the word for its value ("PATH"), empty for a switch
  bool takes_value = false;
  bool global = false;
  std::vector<std::string> help;      // one entry a line
  std::vector<std::string> commands;  // the commands that read it (none for a global flag)
  std::vector<std::string> choices;   // the words it accepts, when its help lists them ("a | b")
};

// Every flag of the flag table, in its order. A flag without help lines of its own is explained
// by the desk's help, else by the command form that names it.
std::vector<FlagDoc> flag_docs();

// The words after a command's name that pick one of its forms ("new", "import", "sign").
std::vector<std::string> subcommands(const launcher::CommandRow& row);

// The general paragraph of the help text: between the command list and the flags.
std::string help_paragraph();

struct ExitDoc {
  int status;
  std::string_view meaning;
};
std::span<const ExitDoc> exit_statuses();

// The words separated by "|" in `text` ("online | away, for …" gives online and away).
std::vector<std::string> choices_in(std::string_view text);

}  // namespace vey::docgen
