#include "vey/depot/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "vey/core/files.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kCopyStep = 8u << 20;

// Errors after which another way of copying may still work.
bool try_next_method(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
         error == ENOTTY || error == EBADF || error == EPERM;
}

Status read_write(int src, int dst, off_t from) {
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (off_t at = from;;) {
    ssize_t n = ::pread(src, buffer.get(), kBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) return {};
    if (auto ok = write_all(dst, buffer.get(), static_cast<std::size_t>(n)); !ok) return ok;
    at += n;
  }
}

}  // namespace

Status write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<CopyMethod> copy_contents(int src, int dst) {
  if (::ioctl(dst, FICLONE, src) == 0) return CopyMethod::clone;

  // copy_file_range moves data inside the kernel (and may share extents itself). In steps of
  // 8 MiB, each handed to writeback at once: a large copy then never piles up dirty pages for
  // the sync that makes the build durable.
  off_t in = 0;
  off_t out = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(src, &in, dst, &out, kCopyStep, 0);
    if (n > 0) {
      ::sync_file_range(dst, out - n, n, SYNC_FILE_RANGE_WRITE);
      continue;
    }
    if (n == 0) return CopyMethod::copy_file_range;
    if (errno == EINTR) continue;
    if (!try_next_method(errno)) return fail(errno_text(errno));
    break;
  }
  // Fall back from wherever copy_file_range stopped; it only fails before copying anything on
  // file systems that do not support it, but keep the two halves consistent regardless.
  if (::lseek(dst, out, SEEK_SET) < 0) return fail(errno_text(errno));
  if (auto ok = read_write(src, dst, in); !ok) return fail(ok.error());
  return CopyMethod::read_write;
}

Result<std::string> sha256_fd_hex(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  vault::Sha256 hash;
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer.get(), kBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    at += n;
  }
  return vault::to_hex(hash.finish());
}

}  // namespace vey::depot
