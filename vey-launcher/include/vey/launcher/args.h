#pragma once
// Turning the process arguments into one command.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vey/core/result.h"

namespace vey::launcher {

struct ParsedArgs {
  std::string command;
  std::vector<std::string> positionals;
  std::map<std::string, std::string> value_flags;  // a flag given twice keeps the last value
  std::vector<std::string> switches;               // in the order given
  // Every value flag with its value, in the order given, for flags that may be repeated.
  std::vector<std::pair<std::string, std::string>> given_values;

  bool has(std::string_view switch_name) const;
  std::optional<std::string> value(std::string_view flag) const;
  // Every value given to `flag`, first to last.
  std::vector<std::string> values(std::string_view flag) const;
};

// Flags and positionals in any order; a bare vey:// link as the command becomes `join <link>`.
// Fails with "unknown flag {name}", "{name} takes no value" or "{name} needs a value".
Result<ParsedArgs> parse_args(std::span<const std::string> args);

bool is_value_flag(std::string_view name);
bool is_switch(std::string_view name);

}  // namespace vey::launcher
