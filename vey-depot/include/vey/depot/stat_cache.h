#pragma once
// The hashes of files as they were when last read, keyed by what stat says about them: device,
// inode, size, and modification and change times in nanoseconds. A file whose stat data still
// match is taken to hold what it held, so planning need not read it; whatever is copied from it
// is still hashed on the way. A damaged or missing cache only costs time.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vey::depot {

// Where the cache is kept in the state directory.
std::filesystem::path stat_cache_path(const std::filesystem::path& state_dir);

class StatCache {
 public:
  // A cache kept only in memory.
  StatCache();
  // The cache kept at `file`; empty when it is missing or unreadable, lines that do not parse
  // are skipped.
  explicit StatCache(const std::filesystem::path& file);
  ~StatCache();
  StatCache(const StatCache&) = delete;
  StatCache& operator=(const StatCache&) = delete;

  // The SHA-256 (64 lower-case hex) recorded for a file with exactly these stat data.
  std::optional<std::string> lookup(const struct stat& st) const;
  // Whether that hash is `sha256`, without making its text; none when nothing is recorded.
  std::optional<bool> holds(const struct stat& st, std::string_view sha256) const;
  // Records what was just computed for a regular file. Safe from several threads.
  void record(const struct stat& st, const std::string& sha256);

  // Writes the cache back through a temporary file and a rename when something changed; errors
  // are ignored. Of the entries for one device and inode only the newest change time is kept:
  // the older ones describe a file that has changed since and can never answer again.
  void save();
  std::size_t size() const;

 private:
  struct State;  // the entries and their lock, laid out in stat_cache.cpp
  std::unique_ptr<State> state_;
};

}  // namespace vey::depot
