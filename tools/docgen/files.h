#pragma once
// The files the programs keep, with their default paths worked out by the same code the programs
// run, so the manual pages cannot name a path the programs do not use.
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"

namespace vey::docgen {

struct FileDoc {
  std::string path;  // the default, below ~
  unsigned readers;
  std::string meaning;
};

std::vector<FileDoc> file_docs();

// The install root's default below XDG_DATA_HOME ("vey/games"), for the completions.
std::string install_root_below_data_home();

}  // namespace vey::docgen
