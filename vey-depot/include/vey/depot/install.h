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

#include "vey/core/cancel.h"
#include "vey/core/result.h"
#include "vey/depot/depot.h"
#include "vey/depot/safe_path.h"
#include "vey/depot/stat_cache.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

// One finished file, for a progress reporter.
struct FileDone {
  std::size_t done = 0;           // files finished, this one included
  std::size_t count = 0;          // files in the depot
  std::uint64_t done_bytes = 0;   // declared bytes of the finished files
  std::uint64_t total_bytes = 0;  // declared bytes of every file
  std::string_view path;
  bool reused = false;  // copied from a build on disk rather than downloaded
};

using InstallProgress = std::function<void(const FileDone&)>;

struct InstallOptions {
  // Downloads running at once.
  std::size_t parallel = net::kDefaultParallelTransfers;
  // Bytes done (finished files and the received part of running downloads) of all bytes, about
  // ten times a second while files are downloaded.
  std::function<void(std::uint64_t done_bytes, std::uint64_t total_bytes)> on_bytes;
  // Learns the hash of every file written; none when null.
  StatCache* stat_cache = nullptr;
  // Raised, it stops the install soon: no file starts, running downloads end (the client is
  // handed the token for the call), and the staging directory is kept for the next attempt to
  // take its finished files over, as after a killed install. The install then fails "cancelled".
  const CancelToken* cancel = nullptr;
};

// Installs `depot` to {install_root}/{slug}/{build} and returns that directory. Files the plan
// names are copied from disk (a copy whose hash does not match is downloaded instead); every
// other file is downloaded from the depot root through `client`, several at once. Progress is
// reported per file in depot order, each file as soon as it and every file before it are done.
// Before anything is written the file system must have room for what is to be copied and
// fetched. On failure the staging directory is removed (kept when cancelled) and any earlier
// build is left as it was.
Result<std::filesystem::path> install_build(const Depot& depot, const std::filesystem::path& install_root,
                                            net::OriginClient& client, const ReusePlan& plan,
                                            const InstallProgress& progress = nullptr,
                                            const InstallOptions& options = {});

}  // namespace vey::depot
