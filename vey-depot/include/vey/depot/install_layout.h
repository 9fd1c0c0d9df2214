#pragma once
// Where things lie under the install root: every build at "{root}/{slug}/{build}" with its
// receipt inside, and the staging directories ".{slug}-{build}-XXXXXX" beside the builds while
// an install assembles one. Everything that writes or scans the install root names paths here.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vey/core/env.h"

namespace vey::depot {

// The install root when no flag names one: VEY_GAMES when set and not empty (an empty one is no
// install root, not the current directory), else "vey/games" in the data home.
std::filesystem::path default_install_root(const Environment& env);

// The receipt in every build directory: the only record of what is installed.
inline constexpr std::string_view kReceiptName = ".vey-install.json";

// The letters or digits that end a staging directory's name.
inline constexpr std::size_t kStagingSuffixLength = 6;

// "{root}/{slug}": the builds of a title, and its staging directories.
std::filesystem::path slug_dir(const std::filesystem::path& install_root, std::string_view slug);
// "{root}/{slug}/{build}".
std::filesystem::path build_dir(const std::filesystem::path& install_root, std::string_view slug,
                                std::string_view build);

// ".{slug}-{build}-{suffix}", the name of a staging directory.
std::string staging_name(std::string_view slug, std::string_view build, std::string_view suffix);

// Whether `name` is a staging directory name of `slug`: ".{slug}-{build}-" and 6 letters or
// digits; of that build only when `build` is not empty.
bool is_staging_name(std::string_view name, std::string_view slug, std::string_view build = {});

}  // namespace vey::depot
