#pragma once
// Reading and removing installed builds: verification against the receipt, which builds a prune
// removes, and the removal of one build directory.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/cancel.h"
#include "vey/core/result.h"
#include "vey/depot/receipt.h"
#include "vey/depot/stat_cache.h"

namespace vey::depot {

// Removes a build directory, but only one that holds a receipt: "{dir} has no install receipt —
// refusing to delete it" otherwise, so nothing the player made by hand is ever deleted.
Status remove_build(const std::filesystem::path& dir);

struct VerifyReport {
  std::string slug;
  std::string build;
  std::optional<std::string> receipt_error;  // the receipt could not be read again
  std::size_t files = 0;                     // distinct paths in the receipt
  std::vector<std::string> missing;          // receipt order
  std::vector<std::string> changed;          // receipt order
  std::vector<std::string> not_in_depot;     // sorted
  bool cancelled = false;                    // stopped early: nothing above is complete

  // Nothing missing and nothing changed, and not cancelled; extra files do not fail a build.
  bool passed() const;
  // "{n} files, every hash matches", or the non-empty counts joined by ", ".
  std::string summary() const;
};

// Re-hashes every file the build's receipt lists, on every core, and looks for files it does not
// list. `cache`, when given, learns every hash computed; it is never trusted here.
// Watching a verify: files hashed so far of all the receipt names, and a token that stops it.
struct VerifyWatch {
  // Called from the hashing threads, one call at a time, after each file.
  std::function<void(std::size_t done, std::size_t count)> on_file;
  const CancelToken* cancel = nullptr;
};

VerifyReport verify_build(const InstalledBuild& build, StatCache* cache = nullptr, const VerifyWatch& watch = {});

// The builds `prune` removes: every other build of the slug whose name differs from the newest
// one's, in scan order.
std::vector<InstalledBuild> superseded_builds(const std::vector<InstalledBuild>& scanned, const InstalledBuild& newest);

}  // namespace vey::depot
