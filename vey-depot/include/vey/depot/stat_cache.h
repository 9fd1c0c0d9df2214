#pragma once
// The hashes of files as they were when last read, keyed by what stat says about them: device,
// inode, size, and modification and change times in nanoseconds. A file whose stat data still
// match is taken to hold what it held, so planning need not read it; whatever is copied from it
// is still hashed on the way. A damaged or missing cache only costs time.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vey::depot {

class StatCache {
 public:
  // A cache kept only in memory.
  StatCache() = default;
  // The cache kept at `file`; empty when it is missing or unreadable, lines that do not parse
  // are skipped.
  explicit StatCache(const std::filesystem::path& file);
  StatCache(const StatCache&) = delete;
  StatCache& operator=(const StatCache&) = delete;

  // The SHA-256 (64 lower-case hex) recorded for a file with exactly these stat data.
  std::optional<std::string> lookup(const struct stat& st) const;
  // Records what was just computed for a regular file. Safe from several threads.
  void record(const struct stat& st, const std::string& sha256);

  // Writes the cache back through a temporary file and a rename when something changed; errors
  // are ignored.
  void save();
  std::size_t size() const;

 private:
  struct Key {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  static Key key_of(const struct stat& st);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, std::string, KeyHash> entries_;
  bool changed_ = false;
};

}  // namespace vey::depot
