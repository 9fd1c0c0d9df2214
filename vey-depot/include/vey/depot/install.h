#pragma once
// Installing a depot: every file fetched or copied into a staging directory beside the target,
// checked against its SHA-256, given its permissions and described by a receipt, and only then
// moved into place. Until that last step an existing build of the same name is untouched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/depot/depot.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

// One finished file, for a progress reporter.
struct FileDone {
  std::size_t done = 0;   // files finished, this one included
  std::size_t count = 0;  // files in the depot
  std::uint64_t done_bytes = 0;   // declared bytes of the finished files
  std::uint64_t total_bytes = 0;  // declared bytes of every file
  std::string_view path;
  bool reused = false;  // copied from a build on disk rather than downloaded
};

using InstallProgress = std::function<void(const FileDone&)>;

// `path` (a depot path, validated again) inside `dir`: the deepest part that exists is resolved
// through symbolic links and must stay inside `dir`, else "path {path} resolves outside the
// build directory". Returns the resolved absolute path.
Result<std::filesystem::path> resolve_inside(std::string_view path, const std::filesystem::path& dir);

// Installs `depot` to {install_root}/{slug}/{build} and returns that directory. Files the plan
// names are copied from disk; every other file is downloaded from the depot root through
// `client`. On failure the staging directory is removed and any earlier build is left as it was.
Result<std::filesystem::path> install_build(const Depot& depot, const std::filesystem::path& install_root,
                                            net::OriginClient& client, const ReusePlan& plan,
                                            const InstallProgress& progress = nullptr);

}  // namespace vey::depot
