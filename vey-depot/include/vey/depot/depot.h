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

namespace vey {
class ListEntry;
}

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
  Result<std::string> digest;  // the depot digest of the document, or why it has none
};

// Validates a depot document. `allow_insecure` also admits http and file roots. A depot's text
// is read without building the document (read_depot_text in depot_document.h).
Result<Depot> parse_depot(const Json& document, bool allow_insecure);

// A depot's "files" list, taken entry by entry as a reader meets them, and what the rest of the
// document says. Each member that is not "files" is small; the list may be 200,000 entries.
class DepotFiles {
 public:
  // A "files" member begins; a later one replaces an earlier, as in the parsed tree.
  void begin(bool is_array);
  // The next entry of the list (an entry that is not an object counts as one too), from a tree
  // or as a reader lists it.
  void add(const Json& entry);
  void add(const ListEntry& entry);
  void reserve(std::size_t entries);
  // The depot from the members other than "files" (a value that is not an object when the
  // document was not one) and the list; errors as parse_depot gives them.
  Result<Depot> finish(const Json& rest, bool allow_insecure) &&;

 private:
  template <class Entry>
  void add_entry(const Entry& entry);
  // The first file whose path, case folded, an earlier file has already.
  std::optional<std::size_t> first_repeat() const;

  bool present_ = false;
  bool is_array_ = false;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;          // entries to make room for when a list begins
  std::optional<std::string> error_;  // the first entry's error other than a repeated path
  std::vector<DepotFile> files_;
  std::uint64_t total_bytes_ = 0;
  // A hash of each file's case-folded path. Repeats are looked for once the list is read, by
  // sorting these: a set of 200,000 folded paths costs more than the rest of the reading.
  std::vector<std::uint64_t> folded_;
  std::string fold_buffer_;
};

// The path itself when it is a relative file path that stays inside the build directory, else
// the error of the first rule it breaks.
Result<std::string> validate_depot_path(std::string_view path);
// The same rules, without the words.
bool is_valid_depot_path(std::string_view path);

// "{slug}/{build}", where an install puts the build under its root, when that is a valid depot
// path of exactly two parts; else the error the install stops with.
Result<std::string> build_location(std::string_view slug, std::string_view build);

// Fills {server}, {wallet}, {build_dir}, {host} and {servers} in launch arguments. A known name
// without a value becomes empty; an unknown name of a-z and "_" fails with a hint.
Result<std::vector<std::string>> expand_placeholders(const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& values);

}  // namespace vey::depot
