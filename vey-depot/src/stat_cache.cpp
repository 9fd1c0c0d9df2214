#include "vey/depot/stat_cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "vey/core/files.h"
#include "vey/core/random.h"
#include "vey/depot/file_copy.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// More entries than this and the cache starts again: it stays small, and a stale entry costs
// nothing but a read.
constexpr std::size_t kMaxEntries = 1'000'000;
constexpr std::string_view kHeader = "vey-stat-cache 1\n";

bool is_hex64(std::string_view s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename T>
bool next_number(std::string_view& line, T& out) {
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out);
  if (ec != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

}  // namespace

std::size_t StatCache::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::uint64_t>()(k.ino);
  for (std::uint64_t v : {k.dev, k.size, static_cast<std::uint64_t>(k.mtime_ns), static_cast<std::uint64_t>(k.ctime_ns)}) {
    h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

StatCache::Key StatCache::key_of(const struct stat& st) {
  return Key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
             static_cast<std::uint64_t>(st.st_size),
             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
             static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

StatCache::StatCache(const fs::path& file) : file_(file) {
  auto text = read_file(file);
  if (!text || !std::string_view(*text).starts_with(kHeader)) return;
  std::string_view rest = std::string_view(*text).substr(kHeader.size());
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    if (eol == std::string_view::npos) break;  // a torn last line
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    Key k;
    if (!next_number(line, k.dev) || !next_number(line, k.ino) || !next_number(line, k.size) ||
        !next_number(line, k.mtime_ns) || !next_number(line, k.ctime_ns) || !is_hex64(line)) {
      continue;
    }
    entries_.insert_or_assign(k, std::string(line));
  }
}

std::optional<std::string> StatCache::lookup(const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(st));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void StatCache::record(const struct stat& st, const std::string& sha256) {
  if (!S_ISREG(st.st_mode) || !is_hex64(sha256)) return;
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kMaxEntries) entries_.clear();
  auto [it, inserted] = entries_.try_emplace(key_of(st), sha256);
  if (!inserted && it->second == sha256) return;
  it->second = sha256;
  changed_ = true;
}

std::size_t StatCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void StatCache::save() {
  std::lock_guard lock(mutex_);
  if (!changed_ || file_.empty()) return;
  std::string text(kHeader);
  text.reserve(entries_.size() * 120);
  char line[160];
  for (const auto& [k, sha] : entries_) {
    int n = std::snprintf(line, sizeof line, "%llu %llu %llu %lld %lld ", static_cast<unsigned long long>(k.dev),
                          static_cast<unsigned long long>(k.ino), static_cast<unsigned long long>(k.size),
                          static_cast<long long>(k.mtime_ns), static_cast<long long>(k.ctime_ns));
    text.append(line, static_cast<std::size_t>(n));
    text += sha;
    text += '\n';
  }
  if (!make_dirs(file_.parent_path())) return;
  auto suffix = random_alnum(6);
  if (!suffix) return;
  const fs::path temp = file_.parent_path() / ("." + file_.filename().string() + "-" + *suffix);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = static_cast<bool>(write_all(fd, text));
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  changed_ = false;
}

}  // namespace vey::depot
