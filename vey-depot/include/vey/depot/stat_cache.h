#pragma once
// The hashes of files as they were when last read, keyed by what stat says about them: device,
// inode, size, and modification and change times in nanoseconds. A file whose stat data still
// match is taken to hold what it held, so planning need not read it; whatever is copied from it
// is still hashed on the way. A damaged or missing cache only costs time.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vey::depot {

// Where the cache is kept in the state directory.
std::filesystem::path stat_cache_path(const std::filesystem::path& state_dir);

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
  // are ignored. Of the entries for one device and inode only the newest change time is kept:
  // the older ones describe a file that has changed since and can never answer again.
  void save();
  std::size_t size() const;

 private:
  struct Key {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    auto operator<=>(const Key&) const = default;
  };
  // 72 bytes a file and no allocation of its own: a cache of a few hundred thousand files stays
  // a few megabytes, in memory and on the way to disk.
  struct Entry {
    Key key;
    std::array<unsigned char, 32> sha256{};
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  using Digest = std::array<unsigned char, 32>;
  static Key key_of(const struct stat& st);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::vector<Entry> loaded_;                       // sorted by key, one entry per key
  std::unordered_map<Key, Digest, KeyHash> added_;  // learned since; wins over loaded_
  bool changed_ = false;
};

}  // namespace vey::depot
