/*
 * Builds the one completion model that both shell scripts are written from, plus helpers that
 * group its words into case arms. completion_model reads flag_docs for the global and value flags.
 * It then reads each command-table row that has a handler for its flags and subcommands, and for
 * whether its arguments complete to installed titles, builds or manifest paths. The helpers only
 * read the finished model.
 */
#include "completion_model.h"

#include <algorithm>
#include <array>

#include "files.h"
#include "vey/core/text.h"
#include "vey/depot/install_layout.h"

namespace vey::docgen {
namespace {

// The commands that act on what is installed: their first argument completes to the titles
// found in the install root.
constexpr std::array kInstalledTitleCommands{"play", "status", "update", "verify", "prune", "uninstall"};

// Checks run in this order, so listed choices win over the value word, and a PATH value makes a
// directory even on a flag named "-file".
ValueKind kind_of(const FlagDoc& f) {
  if (!f.choices.empty()) return ValueKind::choice;
  if (f.value == "PATH") return ValueKind::directory;
  if (f.value == "FILE" || f.name.ends_with("-file")) return ValueKind::file;
  if (f.value == "CMD") return ValueKind::command;
  return ValueKind::text;
}

// "verify <slug> [build]": the second argument names a build.
bool second_argument_is_build(const launcher::CommandRow& row) {
  return std::ranges::any_of(row.forms, [](const launcher::CommandForm& form) {
    const std::vector<std::string> words = split(form.usage, ' ');
    return words.size() >= 3 && (words[2] == "<build>" || words[2] == "[build]");
  });
}

}  // namespace

Result<CompletionModel> completion_model() {
  CompletionModel model;
  model.install_root_below_data_home = install_root_below_data_home();
  model.receipt_name = depot::kReceiptName;
  for (const FlagDoc& f : flag_docs()) {
    if (f.global) model.global_flags.push_back(f.name);
    if (f.takes_value) model.value_flags.push_back({f.name, f.value, kind_of(f), f.choices});
  }
  // The help entry goes first by hand and takes the global flags; rows without a handler are left
  // out of the model.
  model.commands.push_back({"help", "every command and flag", model.global_flags, {}, false, false});
  for (const launcher::CommandRow& row : launcher::command_table()) {
    if (row.handler == nullptr) continue;
    CommandCompletion c;
    c.name = row.name;
    c.help = row.forms.empty() ? "" : std::string(row.forms.front().help);
    for (std::string_view f : launcher::flags_of(row)) c.flags.emplace_back(f);
    for (const std::string& word : subcommands(row)) {
      std::string help;
      for (const launcher::CommandForm& form : row.forms) {
        // Each subcommand takes the help of the first form whose second word it is.
        if (split(form.usage, ' ').size() >= 2 && split(form.usage, ' ')[1] == word) {
          help = form.help;
          break;
        }
      }
      c.subcommands.push_back({word, help});
    }
    c.installed_slug = std::ranges::find(kInstalledTitleCommands, row.name) != kInstalledTitleCommands.end();
    // A build is offered only after an installed title, so only commands in the list above can get
    // one.
    c.installed_build = c.installed_slug && second_argument_is_build(row);
    c.title_path = std::ranges::any_of(row.forms, [](const launcher::CommandForm& form) {
      const std::vector<std::string> words = split(form.usage, ' ');
      return words.size() >= 2 && words[1] == "<title>";
    });
    model.commands.push_back(std::move(c));
  }
  // Every listed command must be in the model; a name gone from the table, or whose row has no
  // handler, fails the whole model instead of producing a case for no command.
  for (std::string_view name : kInstalledTitleCommands) {
    if (std::ranges::none_of(model.commands, [&](const CommandCompletion& c) { return c.name == name; })) {
      return fail("the completions offer installed titles to `" + std::string(name) +
                  "`, which the command table no longer has");
    }
  }
  return model;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  // The separator goes only between words: {"a", "b"} with ", " gives "a, b", and no words give an
  // empty string.
  for (const std::string& w : words) out += (out.empty() ? "" : std::string(separator)) + w;
  return out;
}

std::map<std::string, std::vector<std::string>> commands_by_flags(const CompletionModel& model) {
  std::map<std::string, std::vector<std::string>> groups;
  // std::map keeps the keys sorted, so the scripts come out the same on each run; within a group
  // the names keep model order.
  for (const CommandCompletion& c : model.commands) groups[joined(c.flags)].push_back(c.name);
  return groups;
}

std::map<std::pair<bool, bool>, std::vector<std::string>> installed_title_commands(const CompletionModel& model) {
  std::map<std::pair<bool, bool>, std::vector<std::string>> groups;
  for (const CommandCompletion& c : model.commands) {
    if (c.installed_slug) groups[{c.title_path, c.installed_build}].push_back(c.name);
  }
  return groups;
}

std::map<std::string, std::vector<std::string>> value_flags_by_arm(
    const CompletionModel& model, const std::function<std::string(const ValueFlag&)>& body) {
  std::map<std::string, std::vector<std::string>> arms;
  for (const ValueFlag& f : model.value_flags) arms[body(f)].push_back(f.name);
  return arms;
}

std::vector<std::string> value_flag_names(const CompletionModel& model) {
  std::vector<std::string> names;
  for (const ValueFlag& f : model.value_flags) names.push_back(f.name);
  return names;
}

std::string install_root_function(const CompletionModel& model, std::string_view locals, std::string_view answer) {
  std::string out;
  out += "# The install root as vey finds it: --games on the line, else VEY_GAMES, else below\n";
  out += "# XDG_DATA_HOME, else below ~/.local/share, else below the current directory.\n";
  out += "_vey_install_root() {\n";
  out += locals;
  out += "  [[ -n $root ]] || root=${VEY_GAMES:-}\n";
  out += "  if [[ -z $root ]]; then\n";
  out += "    base=${XDG_DATA_HOME:-}\n";
  // With only HOME=/h set, base becomes /h/.local/share and root that path plus the data-home
  // suffix; with neither variable set, root is ./ plus the suffix.
  out += "    [[ -n $base || -z ${HOME:-} ]] || base=$HOME/.local/share\n";
  out += "    root=${base:-.}/" + model.install_root_below_data_home + "\n";
  out += "  fi\n";
  // A leading ~, as typed in a --games value, is replaced by $HOME; ${root#\~} strips only that
  // first character.
  out += "  [[ $root == \"~\" || $root == \"~/\"* ]] && root=${HOME:-}${root#\\~}\n";
  out += answer;
  out += "}\n\n";
  return out;
}

}  // namespace vey::docgen
