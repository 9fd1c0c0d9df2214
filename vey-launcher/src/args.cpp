#include "vey/launcher/args.h"

#include <algorithm>

#include "vey/core/text.h"
#include "vey/launcher/command_table.h"

namespace vey::launcher {

// The flags are rows of the command table, beside the help text that lists them.
bool is_value_flag(std::string_view name) {
  const FlagRow* flag = find_flag(name);
  return flag != nullptr && flag->takes_value;
}

bool is_switch(std::string_view name) {
  const FlagRow* flag = find_flag(name);
  return flag != nullptr && !flag->takes_value;
}

bool ParsedArgs::has(std::string_view switch_name) const {
  // Linear search; a switch given twice sits twice in switches and still answers true.
  return std::ranges::find(switches, switch_name) != switches.end();
}

std::optional<std::string> ParsedArgs::value(std::string_view flag) const {
  auto it = value_flags.find(std::string(flag));
  if (it == value_flags.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ParsedArgs::values(std::string_view flag) const {
  std::vector<std::string> out;
  for (const auto& [name, value] : given_values) {
    if (name == flag) out.push_back(value);
  }
  return out;
}

Result<ParsedArgs> parse_args(std::span<const std::string> args) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("--")) {
      // Only the first '=' splits: `--x=a=b` gives the name `--x` and the value `a=b`. Without '='
      // the whole argument is the name.
      auto eq = arg.find('=');
      std::string name = arg.substr(0, eq);
      std::optional<std::string> inline_value;
      if (eq != std::string::npos) inline_value = arg.substr(eq + 1);
      // The name is checked without its inline value, so `--host=URL` and `--host URL` both reach
      // this branch.
      if (is_value_flag(name)) {
        if (inline_value) {
          parsed.value_flags[name] = *inline_value;
        } else if (i + 1 < args.size()) {
          // The next argument becomes the value even if it starts with `--`; the ++i keeps the
          // loop from reading it again.
          parsed.value_flags[name] = args[++i];
        } else {
          return fail(name + " needs a value");
        }
        // Reads back the value just stored, so both spellings record the same string in
        // given_values.
        parsed.given_values.emplace_back(name, parsed.value_flags[name]);
      } else if (is_switch(name)) {
        if (inline_value) return fail(name + " takes no value");
        parsed.switches.push_back(name);
      } else {
        // Any `--` argument missing from the flag table fails the whole parse, wherever it
        // appears.
        return fail("unknown flag " + name);
      }
    } else if (parsed.command.empty()) {
      // The first non-flag argument is the command even after flags: `vey --local check x` gives
      // the command `check` and the positional `x`.
      parsed.command = arg;
    } else {
      parsed.positionals.push_back(arg);
    }
  }
  // The desktop's URL handler starts `vey <link>`.
  if (!parsed.command.empty() && parsed.command != "help") {
    std::string_view trimmed = trim(parsed.command);
    if (trimmed.size() > 6 && starts_with_ignoring_case(trimmed, "vey://")) {
      parsed.positionals.insert(parsed.positionals.begin(), parsed.command);
      parsed.command = "join";
    }
  }
  return parsed;
}

}  // namespace vey::launcher
