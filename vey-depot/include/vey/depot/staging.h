#pragma once
// Staging directories: where an install assembles a build, and what a killed install leaves.
// A running install holds a lock on its staging directory, so another process can tell an
// abandoned one from one in use. Their names are the install layout's (install_layout.h).
#include <filesystem>
#include <string_view>
#include <vector>

namespace vey::depot {

// Staging directories of `build` of `slug` under the install root that no running install holds,
// in name order. Nothing is locked or removed.
std::vector<std::filesystem::path> abandoned_staging(const std::filesystem::path& install_root, std::string_view slug,
                                                     std::string_view build);

// Removes every staging directory of `slug` that no running install holds. Errors are ignored:
// what cannot be removed now is tried again next time.
void reclaim_staging(const std::filesystem::path& install_root, std::string_view slug);

}  // namespace vey::depot
