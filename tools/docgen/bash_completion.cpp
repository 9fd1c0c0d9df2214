// The bash completion: `complete -F _vey vey`.
#include <map>

#include "completion_model.h"

namespace vey::docgen {
namespace {

// The case arms that complete a flag's value into COMPREPLY.
std::string value_arms(const CompletionModel& model) {
  // Flags whose values complete the same way share one arm, their names joined by "|". compopt -o
  // filenames makes bash treat offers as paths, its errors hidden where it cannot run; $prefix
  // puts "--flag=" back before each offer when the value followed "=" in the same word.
  const auto arms = value_flags_by_arm(model, [](const ValueFlag& f) -> std::string {
    switch (f.kind) {
      case ValueKind::directory:
        return "compopt -o filenames 2>/dev/null; _vey_offer \"$prefix\" < <(compgen -d -- \"$cur\")";
      case ValueKind::file:
        return "compopt -o filenames 2>/dev/null; _vey_offer \"$prefix\" < <(compgen -f -- \"$cur\")";
      case ValueKind::command:
        return "_vey_offer \"$prefix\" < <(compgen -c -- \"$cur\")";
      case ValueKind::choice:
        return "_vey_offer \"$prefix\" < <(compgen -W \"" + joined(f.choices) + "\" -- \"$cur\")";
      case ValueKind::text:
        return ":";  // free text: nothing to offer
    }
    return ":";
  });
  std::string out;
  for (const auto& [body, flags] : arms) out += "    " + joined(flags, "|") + ") " + body + " ;;\n";
  return out;
}

}  // namespace

// Assembles the whole script from the model: the helper functions, then _vey, whose case arms come
// from the groupings built here, then the complete line.
std::string bash_completion(const CompletionModel& model) {
  std::vector<std::string> command_names;
  for (const CommandCompletion& c : model.commands) command_names.push_back(c.name);

  std::string flag_arms;
  // Commands with the same flag list share one arm, chosen when the current word starts with "-".
  for (const auto& [flags, commands] : commands_by_flags(model))
    flag_arms += "    " + joined(commands, "|") + ") flags=\"" + flags + "\" ;;\n";

  std::string argument_arms;
  for (const CommandCompletion& c : model.commands) {
    // Only commands with subcommands get this arm, and it offers them only as the first argument.
    if (!c.subcommands.empty()) {
      std::vector<std::string> words;
      for (const Word& w : c.subcommands) words.push_back(w.word);
      argument_arms += "    " + c.name + ") (( ${#args[@]} == 0 )) && _vey_offer \"\" < <(compgen -W \"" +
                       joined(words) + "\" -- \"$cur\") ;;\n";
    }
  }
  // The installed titles (and a manifest's path where a title may be one), then the builds.
  const auto installed_arm = [](const std::vector<std::string>& names, bool path, bool builds) {
    std::string arm = "    " + joined(names, "|") + ")\n";
    arm += "      if (( ${#args[@]} == 0 )); then\n";
    arm += "        _vey_offer \"\" < <(compgen -W \"$(_vey_installed \"$root\")\" -- \"$cur\")\n";
    if (path) {
      arm +=
          "        [[ $cur == */* || $cur == .* ]] && { compopt -o filenames 2>/dev/null; "
          "_vey_offer \"\" < <(compgen -f -- \"$cur\"); }\n";
    }
    if (builds) {
      arm += "      elif (( ${#args[@]} == 1 )); then\n";
      arm +=
          "        _vey_offer \"\" < <(compgen -W \"$(_vey_installed \"$root\" \"${args[0]}\")\" "
          "-- \"$cur\")\n";
    }
    return arm + "      fi ;;\n";
  };
  for (const auto& [kind, names] : installed_title_commands(model))
    argument_arms += installed_arm(names, kind.first, kind.second);

  std::string out;
  out +=
      "# bash completion for vey(1), generated from its command table; edit the table, not this "
      "file.\n";
  out += "\n";
  out += install_root_function(model, "  local root=${1:-} base\n", "  printf '%s\\n' \"$root\"\n");
  out +=
      "# The installed titles (a directory holding at least one build with a receipt), or with a "
      "title,\n";
  out += "# its builds. Staging directories and other dot names are never offered.\n";
  out += "_vey_installed() {\n";
  out += "  local root=${1:-} slug=${2:-} receipt dir name\n";
  out += "  local restore\n";
  // Completion runs in the user's own shell, so the glob options are saved and restored by the
  // eval at the end; nullglob makes a pattern with no match loop zero times.
  out += "  restore=$(shopt -p nullglob dotglob failglob)\n";
  out += "  shopt -s nullglob; shopt -u dotglob failglob\n";
  out += "  if [[ -n $slug ]]; then\n";
  out += "    for receipt in \"$root/$slug\"/*/" + model.receipt_name + "; do\n";
  out += "      dir=${receipt%/*}; name=${dir##*/}\n";
  out += "      [[ -f $receipt && $name != .* ]] && printf '%s\\n' \"$name\"\n";
  out += "    done\n";
  out += "  else\n";
  // Without a slug, a title is the grandparent directory of each receipt; sort -u lists a title
  // with several builds once.
  out += "    for receipt in \"$root\"/*/*/" + model.receipt_name + "; do\n";
  out += "      dir=${receipt%/*}; name=${dir##*/}; dir=${dir%/*}\n";
  out +=
      "      [[ -f $receipt && $name != .* && ${dir##*/} != .* ]] && printf '%s\\n' "
      "\"${dir##*/}\"\n";
  out += "    done | sort -u\n";
  out += "  fi\n";
  out += "  eval \"$restore\"\n";
  out += "}\n\n";
  out += "# Adds each line of standard input to COMPREPLY behind the prefix in $1.\n";
  out += "_vey_offer() {\n";
  out += "  local line\n";
  // IFS= and -r keep leading spaces and backslashes in each offer.
  out += "  while IFS= read -r line; do COMPREPLY+=(\"$1$line\"); done\n";
  out += "}\n\n";
  out += "_vey() {\n";
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} prev= flag= prefix=\n";
  out += "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  out += "  COMPREPLY=()\n";
  out +=
      "  # A value after \"=\": one word when \"=\" does not break words, else three (flag, =, "
      "value).\n";
  // Three shapes of a value: "--flag=va" as one word, the word "=" itself right after the flag, or
  // the value word after a separate "=".
  out += "  if [[ $cur == --*=* ]]; then\n";
  out += "    flag=${cur%%=*}; prefix=$flag=; cur=${cur#*=}\n";
  out += "  elif [[ $cur == = ]]; then\n";
  out += "    flag=$prev; cur=\n";
  out += "  elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n";
  out += "    flag=${COMP_WORDS[COMP_CWORD-2]}\n";
  out += "  else\n";
  out += "    flag=$prev\n";
  out += "  fi\n";
  out += "  case $flag in\n";
  out += value_arms(model);
  out += "    *) flag= ;;\n";
  out += "  esac\n";
  // A value flag matched, so its arm has filled COMPREPLY and no flag or command completion
  // follows.
  out += "  [[ -n $flag ]] && return 0\n";
  out += "\n";
  out += "  # The command is the first word that is neither a flag nor a flag's value.\n";
  out += "  local i word command= games=\n";
  out += "  local -a args=()\n";
  out += "  for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  out += "    word=${COMP_WORDS[i]}\n";
  out += "    case $word in\n";
  out += "      --games=*) games=${word#--games=} ;;\n";
  out += "      " + joined(value_flag_names(model), "|") + ")\n";
  // Skips the "=" word and the value, taking --games's value only when it lies before the word
  // being completed.
  out += "        [[ ${COMP_WORDS[i+1]} == = ]] && ((++i))\n";
  out += "        (( i + 1 < COMP_CWORD )) && [[ $word == --games ]] && games=${COMP_WORDS[i+1]}\n";
  out += "        ((++i)) ;;\n";
  out += "      -*|=) ;;\n";
  out += "      *) if [[ -z $command ]]; then command=$word; else args+=(\"$word\"); fi ;;\n";
  out += "    esac\n";
  out += "  done\n";
  out += "\n";
  // A word starting with "-" completes the current command's flags, or the global ones when no
  // command matched an arm.
  out += "  if [[ $cur == -* ]]; then\n";
  out += "    local flags\n";
  out += "    case $command in\n";
  out += flag_arms;
  out += "    *) flags=\"" + joined(model.global_flags) + "\" ;;\n";
  out += "    esac\n";
  out += "    _vey_offer \"\" < <(compgen -W \"$flags\" -- \"$cur\")\n";
  out += "    return 0\n";
  out += "  fi\n";
  out += "  local root\n";
  // The install root follows the --games value when one was given.
  out += "  root=$(_vey_install_root \"$games\")\n";
  out += "  case $command in\n";
  // With no command yet, the command names are offered.
  out += "    '') _vey_offer \"\" < <(compgen -W \"" + joined(command_names) + "\" -- \"$cur\") ;;\n";
  out += argument_arms;
  out += "  esac\n";
  out += "  return 0\n";
  out += "}\n\n";
  out += "complete -F _vey vey\n";
  return out;
}

}  // namespace vey::docgen
