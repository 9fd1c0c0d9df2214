#pragma once
// A build folder turned into its depot document: what it holds, checked as an install checks a
// depot, then hashed and written down.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/depot/depot.h"

namespace vey::pack {

// A regular file found in the build folder.
struct FoundFile {
  std::string path;  // relative to the folder, "/"-separated
  std::uint64_t bytes = 0;
  bool executable = false;  // any execute bit set
};

// Every regular file under `dir`, sorted by path in byte order. A symbolic link or any other kind
// of file is refused: an install writes regular files only.
Result<std::vector<FoundFile>> list_build(const std::filesystem::path& dir);

struct PackRequest {
  std::string slug;
  std::string build;
  std::string root;
  depot::LaunchRecord launch;  // an empty exec is chosen with choose_exec
};

// The one executable file of the folder, when there is exactly one.
Result<std::string> choose_exec(const std::vector<FoundFile>& files);

// The depot document: `sha256` holds one hash per file, in the same order.
Json depot_document(const PackRequest& request, const std::vector<FoundFile>& files,
                    const std::vector<std::string>& sha256);

// Whether an install would take the folder, before anything is hashed: the depot's own rules and
// words (paths, letter-case collisions, the file count and size caps, the launch section). Roots
// are taken as an install with --allow-insecure takes them.
Status check_as_install(const PackRequest& request, const std::vector<FoundFile>& files);

}  // namespace vey::pack
