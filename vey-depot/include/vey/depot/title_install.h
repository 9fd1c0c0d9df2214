#pragma once
// Installing or updating a title from its manifest, the way both programs do it: check what is
// installed against what is published, plan which files can be copied from disk, install the
// build and take its digest. Progress goes to a sink the front end draws from; a cancel token
// stops the work early and keeps what was fetched for the next attempt.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vey/core/cancel.h"
#include "vey/core/result.h"
#include "vey/depot/install.h"
#include "vey/depot/manifest.h"
#include "vey/depot/stat_cache.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

// Bytes done of all, and once they mean something (half a second in, some bytes done) the rate
// and the time left at that rate.
struct TransferProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::uint64_t> rate;  // bytes a second
  std::optional<std::uint64_t> seconds_left;
};

// "{done} of {total}", then "  {rate}/s  {m}:{ss} left" when the rate is known.
std::string progress_text(const TransferProgress& progress);

// What a front end hears while a title installs. Every call comes on the thread that runs the
// install.
class InstallSink {
 public:
  virtual ~InstallSink() = default;
  // The check is done; the install goes on only for a stale or missing build.
  virtual void checked(const UpdateCheck&) {}
  // What will be fetched and copied; `check` still holds the published depot.
  virtual void planned(const UpdateCheck& /*check*/, const ReusePlan&) {}
  // A file is in place, in depot order.
  virtual void file_done(const FileDone&) {}
  // About ten times a second while files download.
  virtual void bytes(const TransferProgress&) {}
};

struct TitleInstallOptions {
  std::string platform;
  std::filesystem::path install_root;
  bool allow_insecure = false;
  // Install the published build again when it is the one installed (the command's `install`).
  bool reinstall_current = false;
  // Plan copies from builds on disk; off, every file is downloaded.
  bool reuse = true;
  // Stop after the plan.
  bool dry_run = false;
  std::size_t parallel = net::kDefaultParallelTransfers;
  StatCache* stat_cache = nullptr;
  const CancelToken* cancel = nullptr;
};

struct TitleInstall {
  enum class End {
    unpublished,  // no build for the platform is published
    unknown,      // the check could not tell; check.reason() says why
    current,      // nothing to install
    planned,      // a dry run stopped after the plan
    installed,
  };
  End end = End::unknown;
  UpdateCheck check;
  ReusePlan plan;                                  // planned and installed
  std::optional<std::filesystem::path> installed;  // installed: the build's directory
  std::string depot_digest;                        // installed
};

// Runs the whole install for `manifest` through `client`, which stops its transfers when the
// cancel token is raised. Fails with the install's own error, or "cancelled" (the staging
// directory then stays for the next attempt).
Result<TitleInstall> install_title(const Manifest& manifest, const TitleInstallOptions& options,
                                   net::OriginClient& client, InstallSink& sink);

}  // namespace vey::depot
