#pragma once
// The receipt in every build directory (named by the install layout), and the scan of the install
// root: the only record of what is installed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/depot/depot.h"

namespace vey::depot {

struct InstalledBuild {
  std::string slug;
  std::string build;
  std::string platform = "any";
  std::string depot_digest;
  std::string root;
  std::vector<DepotFile> files;  // as the depot listed them
  LaunchRecord launch;
  std::uint64_t total_bytes = 0;
  std::filesystem::path dir;  // where the receipt was found
};

// Writes the receipt for `depot` (fetched from `root`, digest `depot_digest`) into `dir`.
Status write_receipt(const Depot& depot, std::string_view root, std::string_view depot_digest,
                     const std::filesystem::path& dir);

// The receipt JSON of a build directory. Missing: "no install receipt — not installed by this
// launcher"; unreadable or not JSON: "unreadable receipt: {error}".
Result<Json> read_receipt(const std::filesystem::path& build_dir);

// An InstalledBuild from a receipt document, or none when it is not an object or lacks a text
// "slug" or "build".
std::optional<InstalledBuild> installed_build_from(const Json& receipt, const std::filesystem::path& dir);

// The build a directory's receipt describes, the receipt read without holding its list of files
// as a tree: the same as installed_build_from(read_receipt(build_dir)), none when that fails.
std::optional<InstalledBuild> read_installed_build(const std::filesystem::path& build_dir);

// Every installed build, by slug directory name then build directory name (byte order). Never
// fails: an unreadable root or a bad receipt only hides what it covers. Staging directories are
// never listed, not even one that already holds its receipt.
std::vector<InstalledBuild> scan_installs(const std::filesystem::path& install_root);

// The build of `slug` whose directory was modified last (ties go to the later in scan order).
std::optional<InstalledBuild> newest_build(const std::vector<InstalledBuild>& scanned, std::string_view slug);

}  // namespace vey::depot
