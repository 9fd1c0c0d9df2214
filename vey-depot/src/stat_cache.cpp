/*
 * Remembers the SHA-256 of regular files by their stat data (device, inode, size, modification and
 * change times), so a file unchanged since it was hashed need not be read again. The State behind
 * the pointer holds a sorted vector loaded from the file and a hash map of digests recorded since;
 * every lookup tries the map first, then binary-searches the vector, under one mutex. Constructing
 * with a path loads the file; save merges both sets into one sorted list and rewrites the file
 * only when something changed. A bad header, a failed read or too many entries drops the whole
 * load, while an unparsable line is skipped on its own.
 */
#include "vey/depot/stat_cache.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vey/core/clock.h"
#include "vey/core/files.h"
#include "vey/core/text.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// More entries than this and the cache starts again: it stays small, and a stale entry costs
// nothing but a read.
constexpr std::size_t kMaxEntries = 1'000'000;
// The first line must match this without its newline, or load treats the whole file as damaged.
constexpr std::string_view kHeader = "vey-stat-cache 1\n";
// Both the size of each read in load and the amount of text save gathers before handing it to the
// sink.
constexpr std::size_t kReadBlock = 256 * 1024;

// Takes exactly 64 characters into 32 bytes; on a false return `out` may be partly written.
bool parse_digest(std::string_view s, std::array<unsigned char, 32>& out) {
  if (s.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const char hi = s[2 * i];
    const char lo = s[2 * i + 1];
    // Lower-case only, as written: anything else is damage.
    if ((hi >= 'A' && hi <= 'F') || (lo >= 'A' && lo <= 'F') || !is_hex_digit(hi) || !is_hex_digit(lo)) return false;
    // For example "a3" gives 10 * 16 + 3 = 163.
    out[i] = static_cast<unsigned char>(hex_value(hi) * 16 + hex_value(lo));
  }
  return true;
}

std::string digest_text(const std::array<unsigned char, 32>& d) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Parses one number that must be followed by a space, then drops the number and the space: "12 34
// …" sets 12 and leaves "34 …". A number at the very end of the line fails, which is why the
// digest, the last field, goes through parse_digest instead.
template <typename T>
bool next_number(std::string_view& line, T& out) {
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out);
  if (ec != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

}  // namespace

struct StatCache::State {
  // The field order is the sort order (dev, ino, ctime, size, mtime), so all entries of one file
  // lie together sorted by change time; save depends on that. The file's lines hold the same
  // fields in a different order.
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

  void load();
  std::optional<std::string> lookup(const struct stat& st) const;
  std::optional<bool> holds(const struct stat& st, std::string_view sha256) const;
  // The digest recorded for a key, or null. REQUIRES: mutex_ held.
  const Digest* find(const Key& k) const;
  void record(const struct stat& st, const std::string& sha256);
  void save();
  std::size_t size() const;

  // Empty for a cache built without a file, which makes save do nothing.
  fs::path file_;
  mutable std::mutex mutex_;
  std::vector<Entry> loaded_;                       // sorted by key, one entry per key
  std::unordered_map<Key, Digest, KeyHash> added_;  // learned since; wins over loaded_
  // Set only when record alters something, so an unchanged cache is never rewritten.
  bool changed_ = false;
};

// Combines the five fields in the style of boost's hash_combine, starting from the inode.
std::size_t StatCache::State::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::uint64_t>()(k.ino);
  for (std::uint64_t v :
       {k.dev, k.size, static_cast<std::uint64_t>(k.mtime_ns), static_cast<std::uint64_t>(k.ctime_ns)}) {
    h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

StatCache::State::Key StatCache::State::key_of(const struct stat& st) {
  Key k;
  k.dev = static_cast<std::uint64_t>(st.st_dev);
  k.ino = static_cast<std::uint64_t>(st.st_ino);
  k.ctime_ns = nanoseconds(st.st_ctim);
  k.size = static_cast<std::uint64_t>(st.st_size);
  k.mtime_ns = nanoseconds(st.st_mtim);
  return k;
}

fs::path stat_cache_path(const fs::path& state_dir) {
  return state_dir / "stat-cache";
}

StatCache::StatCache() : state_(std::make_unique<State>()) {}

// Only this constructor loads; the default one starts empty.
StatCache::StatCache(const fs::path& file) : StatCache() {
  state_->file_ = file;
  state_->load();
}

StatCache::~StatCache() = default;

std::optional<std::string> StatCache::lookup(const struct stat& st) const {
  return state_->lookup(st);
}

std::optional<bool> StatCache::holds(const struct stat& st, std::string_view sha256) const {
  return state_->holds(st, sha256);
}

void StatCache::record(const struct stat& st, const std::string& sha256) {
  state_->record(st, sha256);
}

void StatCache::save() {
  state_->save();
}

std::size_t StatCache::size() const {
  return state_->size();
}

void StatCache::State::load() {
  // A missing or unopenable file just leaves the cache empty.
  Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return;
  // Read in blocks, so a large cache never sits in memory twice.
  std::string pending;
  bool header = false;
  bool damaged = false;
  auto take_line = [&](std::string_view line) {
    if (!header) {
      header = true;
      damaged = line != kHeader.substr(0, kHeader.size() - 1);
      return;
    }
    Entry e;
    Key& k = e.key;
    // Fields in file order are dev, ino, size, mtime, ctime, then the digest; a malformed line is
    // dropped without spoiling the rest.
    if (!next_number(line, k.dev) || !next_number(line, k.ino) || !next_number(line, k.size) ||
        !next_number(line, k.mtime_ns) || !next_number(line, k.ctime_ns) || !parse_digest(line, e.sha256)) {
      return;
    }
    loaded_.push_back(e);
  };
  auto ok = read_blocks(
      fd.get(),
      [&](std::string_view block) -> Status {
        // A line split across two blocks is assembled in `pending`: "12 34" at a block's end waits
        // there until the next block supplies the rest up to its newline.
        while (!block.empty() && !damaged) {
          auto eol = block.find('\n');
          if (eol == std::string_view::npos) {
            pending.append(block);
            break;
          }
          if (pending.empty()) {
            take_line(block.substr(0, eol));
          } else {
            pending.append(block.substr(0, eol));
            take_line(pending);
            pending.clear();
          }
          block.remove_prefix(eol + 1);
        }
        return {};
      },
      kReadBlock);
  // A torn last line stays in `pending` and is dropped.
  if (!ok || damaged || loaded_.size() > kMaxEntries) {
    loaded_.clear();
    loaded_.shrink_to_fit();
    return;
  }
  // Sorted, the last of equal keys wins, as it would have when the lines were read in turn.
  std::stable_sort(loaded_.begin(), loaded_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // Run over reverse iterators, unique keeps the last entry of each key in file order and packs
  // the kept ones toward the vector's end; base() then points at the first kept entry, so the
  // erase removes only the leftovers at the front.
  auto last_wins =
      std::unique(loaded_.rbegin(), loaded_.rend(), [](const Entry& a, const Entry& b) { return a.key == b.key; });
  loaded_.erase(loaded_.begin(), last_wins.base());
  loaded_.shrink_to_fit();
}

const StatCache::State::Digest* StatCache::State::find(const Key& k) const {
  // `added_` is tried first because a recorded digest overrides a loaded one for the same key.
  if (auto it = added_.find(k); it != added_.end()) return &it->second;
  auto it =
      std::lower_bound(loaded_.begin(), loaded_.end(), k, [](const Entry& e, const Key& key) { return e.key < key; });
  if (it == loaded_.end() || it->key != k) return nullptr;
  return &it->sha256;
}

std::optional<std::string> StatCache::State::lookup(const struct stat& st) const {
  // Anything but a regular file is never answered from the cache.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const Key k = key_of(st);
  std::lock_guard lock(mutex_);
  const Digest* known = find(k);
  if (known == nullptr) return std::nullopt;
  return digest_text(*known);
}

std::optional<bool> StatCache::State::holds(const struct stat& st, std::string_view sha256) const {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const Key k = key_of(st);
  std::lock_guard lock(mutex_);
  const Digest* known = find(k);
  if (known == nullptr) return std::nullopt;
  // A known file gives a definite false rather than null. The comparison is against lower-case hex
  // only, so an upper-case text of the same bytes is reported as not held.
  if (sha256.size() != 2 * known->size()) return false;
  for (std::size_t i = 0; i < known->size(); ++i) {
    const unsigned b = (*known)[i];
    if (sha256[2 * i] != hex_digit_lower(b >> 4) || sha256[2 * i + 1] != hex_digit_lower(b & 15)) return false;
  }
  return true;
}

void StatCache::State::record(const struct stat& st, const std::string& sha256) {
  Digest d;
  // A non-regular file or a digest parse_digest rejects is ignored without a trace.
  if (!S_ISREG(st.st_mode) || !parse_digest(sha256, d)) return;
  const Key k = key_of(st);
  std::lock_guard lock(mutex_);
  if (auto it = added_.find(k); it != added_.end()) {
    if (it->second == d) return;
    it->second = d;
    changed_ = true;
    return;
  }
  auto it =
      std::lower_bound(loaded_.begin(), loaded_.end(), k, [](const Entry& e, const Key& key) { return e.key < key; });
  // Already loaded with this digest: nothing is added and nothing is marked changed.
  if (it != loaded_.end() && it->key == k && it->sha256 == d) return;
  // At the limit everything loaded and learned is dropped, so the next save writes a file holding
  // only what is learned from here on.
  if (loaded_.size() + added_.size() >= kMaxEntries) {
    loaded_.clear();
    added_.clear();
  }
  added_.insert_or_assign(k, d);
  changed_ = true;
}

std::size_t StatCache::State::size() const {
  std::lock_guard lock(mutex_);
  // Counts distinct keys: an added key that is also loaded is counted once. The Entry is built
  // only because the comparator takes two Entries.
  std::size_t n = loaded_.size();
  for (const auto& [k, d] : added_) {
    if (!std::binary_search(loaded_.begin(), loaded_.end(), Entry{k, d},
                            [](const Entry& a, const Entry& b) { return a.key < b.key; }))
      ++n;
  }
  return n;
}

void StatCache::State::save() {
  std::lock_guard lock(mutex_);
  if (!changed_ || file_.empty()) return;
  // What was learned replaces what was loaded for the same key.
  std::vector<Entry> fresh;
  fresh.reserve(added_.size());
  for (const auto& [k, d] : added_) fresh.push_back(Entry{k, d});
  auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::sort(fresh.begin(), fresh.end(), by_key);
  std::vector<Entry> all;
  all.reserve(loaded_.size() + fresh.size());
  std::size_t i = 0;
  // A merge of two sorted lists in which a fresh entry replaces a loaded one with the same key.
  for (const Entry& e : fresh) {
    while (i < loaded_.size() && loaded_[i].key < e.key) all.push_back(loaded_[i++]);
    if (i < loaded_.size() && loaded_[i].key == e.key) ++i;
    all.push_back(e);
  }
  all.insert(all.end(), loaded_.begin() + static_cast<std::ptrdiff_t>(i), loaded_.end());

  if (!make_dirs(file_.parent_path())) return;
  // Only time is lost when a crash takes the cache, so it is not flushed to disk.
  auto write = [&](const PieceSink& sink) -> Status {
    std::string text(kHeader);
    text.reserve(kReadBlock + 256);
    char line[128];
    for (std::size_t n = 0; n < all.size(); ++n) {
      const Entry& e = all[n];
      // Sorted by device, inode and change time: the next entry of the same file is newer.
      if (n + 1 < all.size() && all[n + 1].key.dev == e.key.dev && all[n + 1].key.ino == e.key.ino) continue;
      const Key& k = e.key;
      // 128 bytes is enough: five numbers of at most 20 digits or sign and digits, each with a
      // space, take at most 105 characters plus the terminator.
      int len = std::snprintf(line, sizeof line, "%llu %llu %llu %lld %lld ", static_cast<unsigned long long>(k.dev),
                              static_cast<unsigned long long>(k.ino), static_cast<unsigned long long>(k.size),
                              static_cast<long long>(k.mtime_ns), static_cast<long long>(k.ctime_ns));
      text.append(line, static_cast<std::size_t>(len));
      text += digest_text(e.sha256);
      text += '\n';
      // Text goes to the sink in pieces of about 256 KiB, so the whole file is never built as one
      // string.
      if (text.size() >= kReadBlock) {
        if (auto ok = sink(text); !ok) return ok;
        text.clear();
      }
    }
    return sink(text);
  };
  // A failed write leaves `changed_` set, so a later save tries again.
  if (!write_file_atomic_in_pieces(file_, write, 0600, Flush::kSkip)) return;
  changed_ = false;
}

}  // namespace vey::depot
