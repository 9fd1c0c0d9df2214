#pragma once
// A depot: the document that describes one native build — where its files come from, the SHA-256
// of every file, and how the build starts — and the one rule set for every path a depot names.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::depot {

inline constexpr std::size_t kMaxDepotFiles = 200000;
inline constexpr std::uint64_t kMaxFileBytes = 8589934592;  // 8 GiB
inline constexpr std::size_t kMaxDepotPathBytes = 1024;

// The placeholders a launch argument may use, in the order the error message lists them.
inline constexpr std::string_view kPlaceholderNames[] = {"server", "wallet", "build_dir", "host", "servers"};

struct DepotFile {
  std::string path;    // a valid depot path, as written
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t bytes = 0;
  bool executable = false;
};

// How a build is started, as its depot declares it and its install receipt keeps it.
struct LaunchRecord {
  std::string exec;  // a path among the build's files
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string cwd = ".";
};

struct Depot {
  std::string slug;
  std::string build = "0";
  std::string platform = "any";
  std::string root;
  std::vector<DepotFile> files;  // document order
  LaunchRecord launch;
  std::optional<Json> notary;
  std::uint64_t total_bytes = 0;
  Json document;  // the whole document as read, for the digest
};

// Validates a depot document. `allow_insecure` also admits http and file roots. The document is
// kept in the result, so pass it by move when it is large.
Result<Depot> parse_depot(Json document, bool allow_insecure);

// The path itself when it is a relative file path that stays inside the build directory, else
// the error of the first rule it breaks.
Result<std::string> validate_depot_path(std::string_view path);

// "{slug}/{build}", where an install puts the build under its root, when that is a valid depot
// path of exactly two parts; else the error the install stops with.
Result<std::string> build_location(std::string_view slug, std::string_view build);

// Fills {server}, {wallet}, {build_dir}, {host} and {servers} in launch arguments. A known name
// without a value becomes empty; an unknown name of a-z and "_" fails with a hint.
Result<std::vector<std::string>> expand_placeholders(const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& values);

}  // namespace vey::depot
