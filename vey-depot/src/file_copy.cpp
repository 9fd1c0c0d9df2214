#include "vey/depot/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "vey/core/files.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kCopyStep = 8u << 20;
// Copies of at least this many bytes hash on a second thread.
constexpr off_t kOverlapFrom = 4u << 20;
constexpr std::size_t kPipeBlock = 1u << 20;

// Errors after which another way of copying may still work.
bool try_next_method(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ENOTTY ||
         error == EBADF || error == EPERM;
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
    if (auto ok = write_all(dst, std::string_view(buffer.get(), static_cast<std::size_t>(n))); !ok) return ok;
    at += n;
  }
}

// Hashes the destination of a copy on its own thread, behind the copy: each step the copy
// finishes is read back (from the page cache, where it has just been written) and hashed while
// the next step is copied. What is hashed is what the copy holds, not what was read from the
// source.
class DestinationHasher {
 public:
  explicit DestinationHasher(int dst) : dst_(dst), buffer_(new char[kPipeBlock]) {
    worker_ = std::thread([this] { run(); });
  }
  ~DestinationHasher() { finish(); }

  // Every byte before `end` is in the destination.
  void ready(off_t end) {
    std::lock_guard lock(mutex_);
    ready_ = end;
    cv_.notify_one();
  }
  // Waits for the hasher; the digest of the first `end` bytes, or the read error.
  Result<std::string> finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cv_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
    if (!error_.empty()) return fail(error_);
    return digest_;
  }

 private:
  void run() {
    vault::Sha256 hash;
    off_t at = 0;
    for (;;) {
      off_t end = 0;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return ready_ > at || closed_; });
        if (ready_ <= at) break;
        end = ready_;
      }
      while (at < end) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(kPipeBlock), end - at));
        ssize_t n = ::pread(dst_, buffer_.get(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error_ = n < 0 ? errno_text(errno) : "the copy is shorter than was written";
          return;
        }
        hash.update(std::string_view(buffer_.get(), static_cast<std::size_t>(n)));
        at += n;
      }
    }
    digest_ = vault::to_hex(hash.finish());
  }

  int dst_;
  std::unique_ptr<char[]> buffer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  off_t ready_ = 0;
  bool closed_ = false;
  std::string error_;
  std::string digest_;
  std::thread worker_;
};

// Small files: one read of each block, hashed and written from the same buffer.
Result<std::string> copy_hashing_inline(int src, int dst) {
  std::unique_ptr<char[]> buffer(new char[kPipeBlock]);
  vault::Sha256 hash;
  for (off_t at = 0;;) {
    ssize_t n = ::pread(src, buffer.get(), kPipeBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    if (auto ok = write_all(dst, std::string_view(buffer.get(), static_cast<std::size_t>(n))); !ok)
      return fail(ok.error());
    hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    at += n;
  }
  return vault::to_hex(hash.finish());
}

// Large files: copy_file_range in steps (inside the kernel, so this thread never touches the
// bytes), each step handed to writeback and then to the hasher, which reads it back from the
// copy while the next step is made. Copying and hashing overlap on two cores. Where
// copy_file_range is refused, read and write take over from where it stopped.
Result<std::string> copy_hashing_overlapped(int src, int dst, CopyMethod& method) {
  ::posix_fadvise(src, 0, 0, POSIX_FADV_SEQUENTIAL);
  DestinationHasher hasher(dst);
  off_t in = 0;
  off_t out = 0;
  bool kernel_copy = true;
  std::unique_ptr<char[]> buffer;
  for (;;) {
    ssize_t n = 0;
    if (kernel_copy) {
      n = ::copy_file_range(src, &in, dst, &out, kCopyStep, 0);
      if (n < 0 && errno != EINTR) {
        if (!try_next_method(errno)) return fail(errno_text(errno));
        // copy_file_range leaves the descriptor's position alone.
        if (::lseek(dst, out, SEEK_SET) < 0) return fail(errno_text(errno));
        kernel_copy = false;
        method = CopyMethod::read_write;
        buffer.reset(new char[kPipeBlock]);
        continue;
      }
    } else {
      n = ::pread(src, buffer.get(), kPipeBlock, in);
      if (n > 0) {
        if (auto ok = write_all(dst, std::string_view(buffer.get(), static_cast<std::size_t>(n))); !ok)
          return fail(ok.error());
        in += n;
        out += n;
      } else if (n < 0 && errno != EINTR) {
        return fail(errno_text(errno));
      }
    }
    if (n < 0) continue;  // interrupted
    if (n == 0) break;
    ::sync_file_range(dst, out - n, n, SYNC_FILE_RANGE_WRITE);
    hasher.ready(out);
  }
  return hasher.finish();
}

}  // namespace

Result<HashedCopy> copy_and_hash(int src, int dst) {
  if (::ioctl(dst, FICLONE, src) == 0) {
    auto digest = vault::sha256_fd_hex(dst);
    if (!digest) return fail(digest.error());
    return HashedCopy{CopyMethod::clone, std::move(*digest)};
  }
  struct stat st {};
  if (::fstat(src, &st) != 0) return fail(errno_text(errno));
  CopyMethod method = CopyMethod::read_write;
  Result<std::string> digest;
  if (st.st_size >= kOverlapFrom) {
    method = CopyMethod::copy_file_range;
    digest = copy_hashing_overlapped(src, dst, method);
  } else {
    digest = copy_hashing_inline(src, dst);
  }
  if (!digest) return fail(digest.error());
  return HashedCopy{method, std::move(*digest)};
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

}  // namespace vey::depot
