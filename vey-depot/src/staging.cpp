#include "vey/depot/staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "staging_dir.h"
#include "vey/core/files.h"
#include "vey/core/random.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/sizes.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

constexpr int kStagingAttempts = 65536;

Fd open_dir(const fs::path& dir) {
  return Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The lock of the slug directory, held only for a moment: while an install creates and locks its
// staging directory, and while a reclaim decides what is abandoned.
Fd lock_slug_dir(const fs::path& slug_dir) {
  Fd fd = open_dir(slug_dir);
  if (fd) {
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return fd;
}

// The staging directory at `dir` locked for the caller, or nothing when a running install holds it.
Fd lock_if_abandoned(const fs::path& dir) {
  Fd fd = open_dir(dir);
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fd();
  return fd;
}

std::vector<fs::path> staging_dirs(const fs::path& slug_dir, std::string_view slug, std::string_view build) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(slug_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec) &&
        is_staging_name(it->path().filename().native(), slug, build)) {
      out.push_back(it->path());
    }
  }
  std::ranges::sort(out);
  return out;
}

void remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::uint64_t free_bytes_of(const fs::path& dir, fs::path& probed) {
  probed = dir;
  struct statvfs st {};
  while (::statvfs(probed.c_str(), &st) != 0) {
    if (!probed.has_parent_path() || probed.parent_path() == probed) return UINT64_MAX;
    probed = probed.parent_path();
  }
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

std::vector<fs::path> abandoned_staging(const fs::path& install_root, std::string_view slug, std::string_view build) {
  std::vector<fs::path> out;
  for (fs::path& dir : staging_dirs(slug_dir(install_root, slug), slug, build)) {
    if (lock_if_abandoned(dir)) out.push_back(std::move(dir));
  }
  return out;
}

void reclaim_staging(const fs::path& install_root, std::string_view slug) {
  if (slug.empty() || slug.find('/') != std::string_view::npos || slug.starts_with(".")) return;
  const fs::path dir_of_slug = slug_dir(install_root, slug);
  Fd slug_lock = lock_slug_dir(dir_of_slug);
  if (!slug_lock) return;
  for (const fs::path& dir : staging_dirs(dir_of_slug, slug, {})) {
    if (Fd held = lock_if_abandoned(dir)) remove_tree(dir);
  }
}

Staging::~Staging() {
  if (!path_.empty() && !kept_) {
    remove_tree(path_);
    ::rmdir(slug_dir_.c_str());  // only when empty
  }
}

Status Staging::create(std::string_view slug, std::string_view build) {
  Fd slug_lock = lock_slug_dir(slug_dir_);
  if (!slug_lock) return fail(path_error(slug_dir_, errno));
  // What killed installs left: files of this build are taken over, the rest is removed now.
  for (const fs::path& dir : staging_dirs(slug_dir_, slug, {})) {
    Fd held = lock_if_abandoned(dir);
    if (!held) continue;
    if (is_staging_name(dir.filename().native(), slug, build)) {
      reclaimed_.push_back(dir);
      reclaimed_locks_.push_back(std::move(held));
    } else {
      remove_tree(dir);
    }
  }
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    auto suffix = random_alnum(kStagingSuffixLength);
    if (!suffix) return fail(suffix.error());
    fs::path p = slug_dir_ / staging_name(slug, build, *suffix);
    if (::mkdir(p.c_str(), 0777) == 0) {
      path_ = std::move(p);
      lock_ = open_dir(path_);
      if (!lock_ || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) return fail(path_error(path_, errno));
      return {};
    }
    if (errno != EEXIST) return fail(path_error(p, errno));
  }
  return fail("too many temporary files exist");
}

void Staging::remove_reclaimed() {
  for (const fs::path& dir : reclaimed_) remove_tree(dir);
  reclaimed_.clear();
  reclaimed_locks_.clear();
}

// One syncfs costs less than an fsync per file and never waits inside the download loop.
Status make_durable(const fs::path& dir) {
  Fd fd = open_dir(dir);
  if (!fd) return fail(path_error(dir, errno));
  if (::syncfs(fd.get()) != 0) return fail(path_error(dir, errno));
  return {};
}

void sync_directory(const fs::path& dir) {
  Fd fd = open_dir(dir);
  if (fd) ::fsync(fd.get());
}

// At every moment one complete build answers to the target's name; the old one then loses its
// receipt first, so the scan never lists it while it is being deleted.
Status move_into_place(const fs::path& staging, const fs::path& target) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink((staging / kReceiptName).c_str());
      remove_tree(staging);
      return {};
    }
    error = errno;
  }
  if (error != EINVAL && error != ENOSYS) return fail(path_error(target, error));
  // Without renameat2: remove what is there, then rename.
  std::error_code ec;
  fs::remove_all(target, ec);
  if (ec) return fail(path_error(target, ec.message()));
  if (::rename(staging.c_str(), target.c_str()) != 0) return fail(path_error(target, errno));
  return {};
}

Status check_free_space(const fs::path& dir, std::uint64_t need) {
  fs::path probed;
  const std::uint64_t free = free_bytes_of(dir, probed);
  if (free >= need) return {};
  return fail("not enough free space in " + probed.string() + ": " + format_size(need) + " needed, " +
              format_size(free) + " free");
}

}  // namespace vey::depot
