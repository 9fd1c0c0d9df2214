#include "vey/depot/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "vey/depot/file_copy.h"
#include "vey/core/files.h"
#include "vey/core/random.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/receipt.h"
#include "vey/net/url_component.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteBlock = 256 * 1024;
// Large files start their writeback every this many bytes, so the disk writes while the network
// reads and the sync before the rename has little left to wait for.
constexpr std::uint64_t kWritebackStep = 8u << 20;
constexpr int kStagingAttempts = 65536;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, so a failing close (a delayed write error) is not lost.
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(errno_text(errno));
    return {};
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string sys_error(const fs::path& p, int error) { return p.string() + ": " + errno_text(error); }

bool within(const fs::path& p, const fs::path& base) {
  const std::string& s = p.native();
  const std::string& b = base.native();
  if (s.size() < b.size() || s.compare(0, b.size(), b) != 0) return false;
  return s.size() == b.size() || s[b.size()] == '/' || b == "/";
}

Result<fs::path> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
  if (!real) return fail(sys_error(p, errno));
  return fs::path(real.get());
}

// `path` (already valid) inside the resolved directory `base`.
Result<fs::path> resolve_in_real(std::string_view path, const fs::path& base) {
  fs::path existing = base / fs::path(path);
  std::vector<fs::path> missing;
  struct stat st {};
  while (::lstat(existing.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(sys_error(existing, errno));
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  auto resolved = real_path(existing);
  if (!resolved) return fail(resolved.error());
  fs::path out = std::move(*resolved);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  if (!within(out, base)) return fail("path " + std::string(path) + " resolves outside the build directory");
  return out;
}

// Characters of a depot path that may stand in a URL as they are; everything else is escaped so
// a path such as "a b#1.pak" names that file and not a fragment.
bool url_safe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' ||
         c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
         c == '=' || c == ':' || c == '@';
}

std::string file_url(std::string_view root, std::string_view path) {
  std::string url(root);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (url_safe(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// Takes a downloaded body block by block: every byte written to the file is hashed on the way,
// so the file holds exactly what was hashed and is never read back. Accepts one byte past the
// declared size — enough for the hash to fail a longer body — and stops the transfer there.
class BodyWriter {
 public:
  // `buffer` holds kWriteBlock bytes and is shared by every file of an install.
  BodyWriter(int fd, std::uint64_t declared, char* buffer)
      : fd_(fd), allowance_(declared + 1), buffer_(buffer) {}

  Status take(std::string_view block) {
    if (block.size() > allowance_ - received_) {
      block = block.substr(0, static_cast<std::size_t>(allowance_ - received_));
      overflow_ = true;
    }
    received_ += block.size();
    while (!block.empty()) {
      std::size_t n = std::min(block.size(), kWriteBlock - used_);
      std::memcpy(buffer_ + used_, block.data(), n);
      used_ += n;
      block.remove_prefix(n);
      if (used_ == kWriteBlock) {
        if (auto ok = flush(); !ok) return ok;
      }
    }
    if (overflow_) return fail("the body is longer than declared");
    return {};
  }

  Status flush() {
    if (used_ == 0) return {};
    hash_.update(std::string_view(buffer_, used_));
    auto ok = write_all(fd_, buffer_, used_);
    written_ += used_;
    used_ = 0;
    if (!ok) {
      write_error_ = true;
      return ok;
    }
    if (written_ - kicked_ >= kWritebackStep) {
      // Starts writeback and returns; it does not wait for the disk.
      ::sync_file_range(fd_, static_cast<off_t>(kicked_), static_cast<off_t>(written_ - kicked_),
                        SYNC_FILE_RANGE_WRITE);
      kicked_ = written_;
    }
    return ok;
  }

  std::string digest() { return vault::to_hex(hash_.finish()); }
  bool overflow() const { return overflow_; }
  bool write_error() const { return write_error_; }

 private:
  int fd_;
  std::uint64_t allowance_;
  std::uint64_t received_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t kicked_ = 0;
  bool overflow_ = false;
  bool write_error_ = false;
  char* buffer_;
  std::size_t used_ = 0;
  vault::Sha256 hash_;
};

// A file:// root names a directory on this machine; its files are read like a body.
net::BytesReply read_local(const std::string& url, const net::ChunkSink& sink) {
  net::BytesReply reply;
  // The URL carries the path percent-encoded (spaces, "#", letters beyond ASCII).
  auto path = net::percent_decoded(std::string_view(url).substr(std::string_view("file://").size()));
  if (!path) {
    reply.message = "a bad % escape in " + url;
    return reply;
  }
  Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    reply.message = errno_text(errno);
    return reply;
  }
  std::unique_ptr<char[]> buffer(new char[kWriteBlock]);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.get(), kWriteBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reply.message = errno_text(errno);
      return reply;
    }
    if (n == 0) break;
    if (auto ok = sink(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !ok) {
      reply.message = ok.error();
      return reply;
    }
  }
  reply.ok = true;
  return reply;
}

std::string mismatch(const DepotFile& f, std::string_view actual) {
  return f.path + ": hash mismatch — depot says " + f.sha256.substr(0, 16) + "…, the file is " +
         std::string(actual.substr(0, 16)) + "…. Nothing was installed.";
}

Status set_permissions(int fd, const fs::path& target, bool executable) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(sys_error(target, errno));
  mode_t mode = st.st_mode & 07777;
  mode = executable ? (mode | 0110) : (mode & ~static_cast<mode_t>(0111));
  if (::fchmod(fd, mode) != 0) return fail(sys_error(target, errno));
  return {};
}

// Creates the directories between the staging directory and a file, remembering which exist.
Status make_parents(const fs::path& target, std::unordered_set<std::string>& made) {
  fs::path parent = target.parent_path();
  if (made.contains(parent.native())) return {};
  if (auto ok = make_dirs(parent); !ok) return fail(parent.string() + ": " + ok.error());
  made.insert(parent.native());
  return {};
}

class Staging {
 public:
  explicit Staging(fs::path slug_dir) : slug_dir_(std::move(slug_dir)) {}
  ~Staging() {
    if (!path_.empty() && !kept_) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      ::rmdir(slug_dir_.c_str());  // only when empty
    }
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  Status create(std::string_view slug, std::string_view build) {
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
      auto suffix = random_alnum(6);
      if (!suffix) return fail(suffix.error());
      fs::path p = slug_dir_ / ("." + std::string(slug) + "-" + std::string(build) + "-" + *suffix);
      if (::mkdir(p.c_str(), 0777) == 0) {
        path_ = std::move(p);
        return {};
      }
      if (errno != EEXIST) return fail(sys_error(p, errno));
    }
    return fail("too many temporary files exist");
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path slug_dir_;
  fs::path path_;
  bool kept_ = false;
};

// Everything written under the staging directory reaches the disk before the directory is
// renamed into place, so a power loss can never leave a receipt beside empty files. One syncfs
// costs less than an fsync per file and never waits inside the download loop.
Status make_durable(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(sys_error(dir, errno));
  if (::syncfs(fd.get()) != 0) return fail(sys_error(dir, errno));
  return {};
}

void sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Puts the staged build at `target`. An existing build there is swapped out atomically, so at
// every moment one complete build answers to that name; the old one then loses its receipt
// first, so the scan never lists it while it is being deleted.
Status move_into_place(const fs::path& staging, const fs::path& target) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink((staging / kReceiptName).c_str());
      std::error_code ec;
      fs::remove_all(staging, ec);
      return {};
    }
    error = errno;
  }
  if (error != EINVAL && error != ENOSYS) return fail(sys_error(target, error));
  // Without renameat2: remove what is there, then rename.
  std::error_code ec;
  fs::remove_all(target, ec);
  if (ec) return fail(target.string() + ": " + ec.message());
  if (::rename(staging.c_str(), target.c_str()) != 0) return fail(sys_error(target, errno));
  return {};
}

struct Installer {
  const Depot& depot;
  net::OriginClient& client;
  const ReusePlan& plan;
  fs::path staging_real;
  std::unordered_set<std::string> made;
  std::unique_ptr<char[]> buffer;  // kWriteBlock bytes

  Status reuse(const DepotFile& f, const fs::path& source, const fs::path& target) {
    auto cannot = [&](std::string error) { return fail("could not reuse " + source.string() + ": " + error); };
    Fd src(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!src) return cannot(errno_text(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return cannot(errno_text(errno));
    Fd dst(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!dst) return fail(sys_error(target, errno));
    if (auto copied = copy_contents(src.get(), dst.get()); !copied) return cannot(copied.error());
    if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return cannot(errno_text(errno));
    // The copy is checked like a download: the source may have changed since it was planned.
    auto actual = sha256_fd_hex(dst.get());
    if (!actual) return cannot(actual.error());
    if (*actual != f.sha256) return fail(mismatch(f, *actual));
    if (auto ok = set_permissions(dst.get(), target, f.executable); !ok) return ok;
    if (auto ok = dst.close(); !ok) return fail(target.string() + ": " + ok.error());
    return {};
  }

  Status fetch(const DepotFile& f, const fs::path& target) {
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(sys_error(target, errno));
    const std::string url = file_url(depot.root, f.path);
    BodyWriter writer(out.get(), f.bytes, buffer.get());
    net::ChunkSink sink = [&writer](std::string_view block) { return writer.take(block); };
    // The client's own cap sits above ours, so a long body always ends in our sink with the
    // first byte too many, and then in a hash mismatch.
    const std::size_t cap = static_cast<std::size_t>(f.bytes) + 1 + (1u << 20);
    net::BytesReply reply = url.starts_with("file://") ? read_local(url, sink) : client.get_stream(url, sink, cap);
    if (writer.write_error()) return fail(target.string() + ": " + reply.message);
    if (!reply.ok && !writer.overflow()) return fail("could not fetch " + url + ": " + reply.message);
    if (auto ok = writer.flush(); !ok) return fail(target.string() + ": " + ok.error());
    const std::string actual = writer.digest();
    if (actual != f.sha256) return fail(mismatch(f, actual));
    if (auto ok = set_permissions(out.get(), target, f.executable); !ok) return ok;
    if (auto ok = out.close(); !ok) return fail(target.string() + ": " + ok.error());
    return {};
  }

  Status run(const InstallProgress& progress) {
    std::uint64_t done_bytes = 0;
    std::size_t done = 0;
    for (const DepotFile& f : depot.files) {
      auto target = resolve_in_real(f.path, staging_real);
      if (!target) return fail(target.error());
      if (auto ok = make_parents(*target, made); !ok) return ok;
      auto source = plan.sources.find(f.sha256);
      const bool reused = source != plan.sources.end();
      auto ok = reused ? reuse(f, source->second, *target) : fetch(f, *target);
      if (!ok) return ok;
      done_bytes += f.bytes;
      ++done;
      if (progress) progress(FileDone{done, depot.files.size(), done_bytes, depot.total_bytes, f.path, reused});
    }
    return {};
  }
};

}  // namespace

Result<fs::path> resolve_inside(std::string_view path, const fs::path& dir) {
  auto valid = validate_depot_path(path);
  if (!valid) return fail(valid.error());
  auto base = real_path(dir);
  if (!base) return fail(base.error());
  return resolve_in_real(path, *base);
}

Result<fs::path> install_build(const Depot& depot, const fs::path& install_root, net::OriginClient& client,
                               const ReusePlan& plan, const InstallProgress& progress) {
  const std::string name = depot.slug + "/" + depot.build;
  if (auto valid = validate_depot_path(name); !valid) return fail(valid.error());
  // A slug or build with "/" inside would install below where the scan looks, and so out of
  // sight of every command.
  if (depot.slug.find('/') != std::string::npos || depot.build.find('/') != std::string::npos) {
    return fail("bad depot path: " + name);
  }
  auto digest = depot_digest(depot.document);
  if (!digest) return fail(digest.error());

  std::error_code ec;
  fs::path root = install_root.is_absolute() ? install_root : fs::absolute(install_root, ec);
  if (ec) return fail(install_root.string() + ": " + ec.message());
  const fs::path target = root / depot.slug / depot.build;
  const fs::path slug_dir = target.parent_path();
  if (slug_dir.empty() || !target.has_parent_path()) return fail("bad install root");
  if (auto ok = make_dirs(slug_dir); !ok) return fail(slug_dir.string() + ": " + ok.error());

  Staging staging(slug_dir);
  if (auto ok = staging.create(depot.slug, depot.build); !ok) return fail(ok.error());
  auto staging_real = real_path(staging.path());
  if (!staging_real) return fail(staging_real.error());

  Installer installer{depot, client, plan, *staging_real, {}, std::unique_ptr<char[]>(new char[kWriteBlock])};
  if (auto ok = installer.run(progress); !ok) return fail(ok.error());
  if (auto ok = write_receipt(depot, depot.root, *digest, staging.path()); !ok) return fail(ok.error());
  if (auto ok = make_durable(staging.path()); !ok) return fail(ok.error());

  // From here on a failure leaves the staging directory where it is.
  staging.keep();
  if (auto ok = move_into_place(staging.path(), target); !ok) return fail(ok.error());
  sync_directory(slug_dir);
  return target;
}

}  // namespace vey::depot
