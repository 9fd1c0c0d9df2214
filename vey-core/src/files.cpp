/*
 * POSIX file helpers that report failures as Status or Result carrying strerror text. Fd owns one
 * descriptor and closes any held one when it is reset or assigned over. The write loops retry
 * EINTR and short writes, and read_loop feeds fixed-size blocks to a sink until end of file. Each
 * whole-file replacement goes through replace_via_temp. It writes to an exclusively created hidden
 * sibling, optionally fsyncs, closes and renames over the target, and unlinks the temporary on any
 * failure.
 */
#include "vey/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "vey/core/random.h"

namespace vey {
namespace fs = std::filesystem;

std::string errno_text(int error) {
  return std::strerror(error);
}

std::string path_error(const fs::path& path, int error) {
  return path_error(path, errno_text(error));
}

std::string path_error(const fs::path& path, std::string_view error) {
  std::string out = path.string();
  out += ": ";
  out += error;
  return out;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // A self-move is skipped. Otherwise the other's descriptor is taken over, and reset closes the
  // one held here first.
  if (this != &other) reset(other.release());
  return *this;
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Status Fd::close() {
  int fd = release();
  // The descriptor is released before closing, so this Fd never closes it twice. An EINTR from
  // close is reported as success.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(errno_text(errno));
  return {};
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // A short write only advances the view. For example, a 10-byte write that takes 4 leaves 6
    // bytes for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// One loop for both reads: `offset` negative reads from the current position.
Status read_loop(int fd, off_t offset, const BlockSink& sink, std::size_t block) {
  std::unique_ptr<char[]> buffer(new char[block]);
  for (;;) {
    // A negative offset reads from the current file position. Otherwise pread reads at offset
    // without moving that position, and offset then advances by each count read.
    ssize_t n = offset < 0 ? ::read(fd, buffer.get(), block) : ::pread(fd, buffer.get(), block, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // Zero bytes read means end of file.
    if (n == 0) return {};
    if (offset >= 0) offset += n;
    // A failing sink stops the loop, and its Status is returned unchanged.
    if (auto taken = sink(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !taken) {
      return taken;
    }
  }
}

Status write_and_close(Fd& fd, std::string_view content) {
  if (auto w = write_all(fd.get(), content); !w) return w;
  // fsync runs before close so the data has reached the disk before success is reported.
  if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
  return fd.close();
}

// Writes what `fill` makes to a fresh temporary sibling of `path` and renames it into place.
Status replace_via_temp(const fs::path& path, const std::function<Status(const PieceSink&)>& fill, mode_t mode,
                        Flush flush) {
  fs::path dir = path.parent_path();
  // A bare file name has an empty parent, so the temporary goes in the current directory.
  if (dir.empty()) dir = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = random_alnum(8);
    if (!suffix) return fail(suffix.error());
    // Names look like .name.tmp- followed by 8 random letters or digits. With O_EXCL, a name clash
    // fails with EEXIST, which retries with a new suffix up to 100 times.
    fs::path temp = dir / ("." + path.filename().string() + ".tmp-" + *suffix);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return fail(errno_text(errno));
    }
    Status written = fill([&](std::string_view piece) { return write_all(fd.get(), piece); });
    // The sync runs only when the caller asked for it and only if every piece was written.
    if (written && flush == Flush::kBeforeRename && ::fsync(fd.get()) != 0) written = fail(errno_text(errno));
    if (written) written = fd.close();
    if (!written) {
      ::unlink(temp.c_str());
      return written;
    }
    // The temporary sits in the same directory, so rename swaps it in as one step: readers see
    // either the old file or the whole new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      // errno is saved first because unlink may overwrite it.
      int e = errno;
      ::unlink(temp.c_str());
      return fail(errno_text(e));
    }
    return {};
  }
  return fail("too many temporary files exist");
}

Status replace_via_temp(const fs::path& path, std::string_view content, mode_t mode) {
  return replace_via_temp(
      path, [&](const PieceSink& sink) { return sink(content); }, mode, Flush::kBeforeRename);
}

}  // namespace

Status read_blocks(int fd, const BlockSink& sink, std::size_t block) {
  return read_loop(fd, -1, sink, block);
}

Status read_blocks_at(int fd, off_t offset, const BlockSink& sink, std::size_t block) {
  // A negative offset is clamped to 0, so it is not taken as the read-from-current-position case.
  return read_loop(fd, offset < 0 ? 0 : offset, sink, block);
}

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno_text(errno));
  std::string out;
  // Grown once to the file's size, not by doubling: a large file would otherwise be held twice
  // for a moment.
  struct stat st {};
  // The size is only a hint. A failed fstat, a non-regular file or an empty size skips the
  // reserve, and the reserve never exceeds max_bytes.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes));
  }
  auto read = read_blocks(
      fd.get(),
      [&](std::string_view block) -> Status {
        // The limit is checked before appending, so out never grows past max_bytes. For example,
        // with max_bytes 100 and 90 bytes held, a 20-byte block fails.
        if (out.size() + block.size() > max_bytes) {
          return fail("larger than " + std::to_string(max_bytes) + " bytes");
        }
        out.append(block);
        return {};
      },
      65536);
  if (!read) return fail(read.error());
  return out;
}

Status write_file_atomic(const fs::path& path, std::string_view content, mode_t mode) {
  return replace_via_temp(path, content, mode);
}

Status write_file_atomic_in_pieces(const fs::path& path, const std::function<Status(const PieceSink&)>& fill,
                                   mode_t mode, Flush flush) {
  return replace_via_temp(path, fill, mode, flush);
}

Status replace_private_file(const fs::path& path, std::string_view content) {
  return replace_via_temp(path, content, 0600);
}

Status create_file_exclusive(const fs::path& path, std::string_view content, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(errno_text(errno));
  // A partly written file is removed, so a failure leaves no truncated file at path.
  if (auto w = write_and_close(fd, content); !w) {
    ::unlink(path.c_str());
    return w;
  }
  return {};
}

Status make_dirs(const fs::path& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st {};
  // An existing directory counts as success, while any other existing entry fails with the ENOTDIR
  // text.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(errno_text(ENOTDIR));
  }
  fs::path parent = path.parent_path();
  // Parents are created first, recursively. The parent != path test stops at the root, whose
  // parent is itself.
  if (!parent.empty() && parent != path) {
    if (auto p = make_dirs(parent, mode); !p) return p;
  }
  // EEXIST is accepted, which covers a directory that appeared between the stat and this mkdir.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(errno_text(errno));
  return {};
}

}  // namespace vey
