#pragma once
// Depot paths inside a build directory on disk, where symbolic links cannot lead them out.
#include <filesystem>
#include <string_view>

#include "vey/core/result.h"

namespace vey::depot {

// `path` (a depot path, validated again) inside `dir`: the deepest part that exists is resolved
// through symbolic links and must stay inside `dir`, else "path {path} resolves outside the
// build directory". Returns the resolved absolute path.
Result<std::filesystem::path> resolve_inside(std::string_view path, const std::filesystem::path& dir);

// The same for a directory already resolved through its links (`real_dir`), so a loop over many
// paths resolves the base once.
Result<std::filesystem::path> resolve_in_real(std::string_view path, const std::filesystem::path& real_dir);

// The absolute path with every symbolic link resolved; the error is "{path}: {system words}".
Result<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace vey::depot
