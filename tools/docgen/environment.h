#pragma once
// Every environment variable the two programs read, with what it means: the one list the manual
// pages take their ENVIRONMENT sections from.
#include <span>
#include <string_view>

namespace vey::docgen {

// Which program reads a variable.
enum Reader : unsigned { kCli = 1, kGui = 2, kBoth = kCli | kGui };

struct EnvVariable {
  std::string_view name;
  std::string_view alias;  // the lower-case spelling read as well, if any
  unsigned readers;
  std::string_view meaning;  // one sentence
};

std::span<const EnvVariable> environment_variables();

}  // namespace vey::docgen
