// The zsh completion: an autoloaded _vey.
#include <map>

#include "completion_model.h"

namespace vey::docgen {
namespace {

// A word for a zsh single-quoted string.
std::string zsh_quoted(std::string_view text) {
  // zsh single quotes allow no escapes, so a quote closes the string, is written as \', and a new
  // string opens: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// "word:help" entries for _describe, one a line.
std::string described(const std::vector<Word>& words, std::string_view indent) {
  std::string out;
  // Each entry is one quoted "word:help" string, the form _describe reads.
  for (const Word& w : words) out += std::string(indent) + zsh_quoted(w.word + ":" + w.help) + "\n";
  return out;
}

std::string value_arms(const CompletionModel& model) {
  // Flags whose lambda gives the same body share one case arm. --from and --body-file, both files,
  // give "--from|--body-file) _files; return ;;".
  const auto arms = value_flags_by_arm(model, [](const ValueFlag& f) -> std::string {
    switch (f.kind) {
      case ValueKind::directory:
        return "_directories";
      case ValueKind::file:
        return "_files";
      case ValueKind::command:
        return "_command_names -e";
      case ValueKind::choice:
        return "compadd -- " + joined(f.choices);
      case ValueKind::text:
        // Free text offers no candidates, only a message naming the flag's value word, or "value"
        // when it has none.
        return "_message -e value " + zsh_quoted(f.word.empty() ? "value" : f.word);
    }
    return "";
  });
  std::string out;
  // Each arm returns, so when the previous word is a value flag nothing after this case runs.
  for (const auto& [body, flags] : arms) out += "    " + joined(flags, "|") + ") " + body + "; return ;;\n";
  return out;
}

}  // namespace

std::string zsh_completion(const CompletionModel& model) {
  std::vector<Word> commands;
  for (const CommandCompletion& c : model.commands) commands.push_back({c.name, c.help});
  // Used in the scan below to skip every value flag together with the word after it.
  const std::vector<std::string> value_flags = value_flag_names(model);

  std::string flag_arms;
  // Commands with the same flag list share one arm, which sets flags for all of them.
  for (const auto& [flags, names] : commands_by_flags(model))
    flag_arms += "      " + joined(names, "|") + ") flags=(" + flags + ") ;;\n";

  std::string argument_arms;
  for (const CommandCompletion& c : model.commands) {
    // A command with subcommands offers them only as its first argument and fails with return 1
    // after that.
    if (!c.subcommands.empty()) {
      argument_arms += "    " + c.name + ")\n      (( $#args == 0 )) || return 1\n      subcommands=(\n" +
                       described(c.subcommands, "        ") + "      )\n      _describe -t subcommands " +
                       zsh_quoted("vey " + c.name + " command") + " subcommands ;;\n";
    }
  }
  // The installed titles (and a manifest's path where a title may be one), then the builds.
  const auto installed_arm = [](const std::vector<std::string>& names, bool path, bool builds) {
    std::string arm = "    " + joined(names, "|") + ")\n";
    arm += "      if (( $#args == 0 )); then\n";
    arm += "        _vey_installed \"$root\"\n";
    arm += "        compadd -a reply\n";
    if (path) arm += "        [[ $PREFIX == */* || $PREFIX == .* ]] && _files\n";
    if (builds) {
      arm += "      elif (( $#args == 1 )); then\n";
      arm += "        _vey_installed \"$root\" \"$args[1]\"\n";
      arm += "        compadd -a reply\n";
    }
    return arm + "      fi ;;\n";
  };
  // kind.first chooses the path option and kind.second the builds option for each group of
  // commands.
  for (const auto& [kind, names] : installed_title_commands(model))
    argument_arms += installed_arm(names, kind.first, kind.second);

  std::string out;
  out += "#compdef vey\n";
  out +=
      "# zsh completion for vey(1), generated from its command table; edit the table, not this "
      "file.\n";
  out += "\n";
  // _vey calls _vey_install_root with the --games value and reads the root from REPLY. The strings
  // given here set local zsh options, declare root, and set REPLY.
  out += install_root_function(model, "  emulate -L zsh\n  local root=$1 base\n", "  REPLY=$root\n");
  out +=
      "# The installed titles (a directory holding at least one build with a receipt) in reply, or "
      "with\n";
  out += "# a title, its builds. Staging directories and other dot names are never offered.\n";
  out += "_vey_installed() {\n";
  out += "  emulate -L zsh\n";
  out += "  local receipt\n";
  out += "  reply=()\n";
  out += "  if [[ -n $2 ]]; then\n";
  // A build counts only if it holds the receipt file; (N.) matches plain files and gives nothing
  // when none match. ${receipt:h:t} takes the build's name. The line below takes the title's name
  // with :h:h:t, and (u) drops repeats from titles with several builds.
  out += "    for receipt in $1/$2/*/" + model.receipt_name + "(N.); do reply+=(${receipt:h:t}); done\n";
  out += "  else\n";
  out += "    for receipt in $1/*/*/" + model.receipt_name + "(N.); do reply+=(${receipt:h:h:t}); done\n";
  out += "    reply=(${(u)reply})\n";
  out += "  fi\n";
  out += "}\n\n";
  out += "_vey() {\n";
  out += "  emulate -L zsh\n";
  // By default the word being completed is a value when the word before it is a value flag.
  out += "  local cur=$words[CURRENT] flag=$words[CURRENT-1]\n";
  // For "--flag=value" the flag comes from the word itself, and compset strips "--flag=" so only
  // the value is completed.
  out += "  if [[ $cur == --*=* ]]; then\n";
  out += "    flag=${cur%%=*}\n";
  out += "    compset -P '*='\n";
  out += "  fi\n";
  out += "  case $flag in\n";
  out += value_arms(model);
  out += "  esac\n";
  out += "\n";
  out += "  # The command is the first word that is neither a flag nor a flag's value.\n";
  out += "  local i word command= games=\n";
  out += "  local -a args flags subcommands reply\n";
  // words[1] is vey, so the scan starts at 2 and stops before the word being completed.
  out += "  for (( i = 2; i < CURRENT; i++ )); do\n";
  out += "    word=$words[i]\n";
  out += "    case $word in\n";
  out += "      --games=*) games=${word#--games=} ;;\n";
  out += "      " + joined(value_flags, "|") + ")\n";
  // --games is remembered in both forms so titles come from the root the command line names. The
  // guard keeps from reading the word being completed as its value.
  out += "        (( i + 1 < CURRENT )) && [[ $word == --games ]] && games=$words[i+1]\n";
  // Skips the value so it is not taken for the command.
  out += "        (( ++i )) ;;\n";
  out += "      -*) ;;\n";
  out += "      *) if [[ -z $command ]]; then command=$word; else args+=(\"$word\"); fi ;;\n";
  out += "    esac\n";
  out += "  done\n";
  out += "\n";
  // A word starting with a dash completes flags: the found command's flags, or the global ones
  // when no arm matches.
  out += "  if [[ $cur == -* ]]; then\n";
  out += "    case $command in\n";
  out += flag_arms;
  out += "      *) flags=(" + joined(model.global_flags) + ") ;;\n";
  out += "    esac\n";
  out += "    compadd -- $flags\n";
  out += "    return\n";
  out += "  fi\n";
  out += "  local REPLY root\n";
  out += "  _vey_install_root \"$games\"\n";
  out += "  root=$REPLY\n";
  out += "  case $command in\n";
  out += "    '')\n";
  out += "      local -a commands\n";
  out += "      commands=(\n" + described(commands, "        ") + "      )\n";
  out += "      _describe -t commands 'vey command' commands ;;\n";
  out += argument_arms;
  // A command with no argument arm completes nothing.
  out += "    *) return 1 ;;\n";
  out += "  esac\n";
  out += "}\n\n";
  out += "_vey \"$@\"\n";
  return out;
}

}  // namespace vey::docgen
