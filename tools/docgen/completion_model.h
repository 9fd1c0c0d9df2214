#pragma once
// What the shell completions offer, gathered once from the tables for both shells.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_docs.h"
#include "vey/core/result.h"

namespace vey::docgen {

enum class ValueKind { text, directory, file, command, choice };

struct ValueFlag {
  std::string name;
  std::string word;  // the help's word for the value ("URL"), when it has one
  ValueKind kind = ValueKind::text;
  std::vector<std::string> choices;
};

struct Word {
  std::string word;
  std::string help;
};

struct CommandCompletion {
  std::string name;
  std::string help;
  std::vector<std::string> flags;  // flags_of: the global ones, then its own
  std::vector<Word> subcommands;
  bool installed_slug = false;   // its first argument may be an installed title
  bool installed_build = false;  // its second argument is a build of that title
  bool title_path = false;       // its first argument may also be a manifest's path
};

struct CompletionModel {
  std::vector<std::string> global_flags;
  std::vector<ValueFlag> value_flags;
  std::vector<CommandCompletion> commands;   // "help" first
  std::string install_root_below_data_home;  // "vey/games"
  std::string receipt_name;                  // ".vey-install.json"
};

// Fails (an error text) when a command the completions single out is no longer in the table.
Result<CompletionModel> completion_model();

// What both shells' scripts are built from: the case arms group words that share one body.
std::string joined(const std::vector<std::string>& words, std::string_view separator = " ");
// The commands that take the same flags, keyed by those flags joined with spaces.
std::map<std::string, std::vector<std::string>> commands_by_flags(const CompletionModel& model);
// The commands whose first argument is an installed title, keyed by (title may be a path,
// second argument is a build).
std::map<std::pair<bool, bool>, std::vector<std::string>> installed_title_commands(const CompletionModel& model);
// The value flags grouped by the arm `body(flag)` gives them.
std::map<std::string, std::vector<std::string>> value_flags_by_arm(
    const CompletionModel& model, const std::function<std::string(const ValueFlag&)>& body);
// The shell function `_vey_install_root` (with its comment), in the words bash and zsh share:
// `locals` opens its body, `answer` hands $root back.
std::string install_root_function(const CompletionModel& model, std::string_view locals, std::string_view answer);
// The names of the flags that take a value.
std::vector<std::string> value_flag_names(const CompletionModel& model);

std::string bash_completion(const CompletionModel& model);
std::string zsh_completion(const CompletionModel& model);

}  // namespace vey::docgen
