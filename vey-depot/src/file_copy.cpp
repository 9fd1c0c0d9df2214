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
constexpr std::size_t kPipeDepth = 4;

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
    if (auto ok = write_all(dst, std::string_view(buffer.get(), static_cast<std::size_t>(n))); !ok) return ok;
    at += n;
  }
}

// Blocks handed from the copying thread to the hashing one, in order.
class HashPipe {
 public:
  HashPipe() {
    for (auto& b : blocks_) b.data.reset(new char[kPipeBlock]);
    worker_ = std::thread([this] { run(); });
  }
  ~HashPipe() { finish(); }

  // The next free block to fill; waits while every block is queued.
  char* acquire() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queued_ < kPipeDepth; });
    return blocks_[(head_ + queued_) % kPipeDepth].data.get();
  }
  // Queues the block last acquired, holding `size` bytes.
  void submit(std::size_t size) {
    std::lock_guard lock(mutex_);
    blocks_[(head_ + queued_) % kPipeDepth].size = size;
    ++queued_;
    cv_.notify_all();
  }
  // Waits for the hasher and returns the digest of everything submitted.
  std::string finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    return digest_;
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  void run() {
    vault::Sha256 hash;
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return queued_ > 0 || closed_; });
        if (queued_ == 0) break;
        block = &blocks_[head_];
      }
      hash.update(std::string_view(block->data.get(), block->size));
      std::lock_guard lock(mutex_);
      head_ = (head_ + 1) % kPipeDepth;
      --queued_;
      cv_.notify_all();
    }
    digest_ = vault::to_hex(hash.finish());
  }

  std::array<Block, kPipeDepth> blocks_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t head_ = 0;
  std::size_t queued_ = 0;
  bool closed_ = false;
  std::string digest_;
  std::thread worker_;
};

// Reads `src` once, writing and hashing each block; large files hash on the pipe's thread.
Result<std::string> copy_hashing(int src, int dst, off_t size) {
  ::posix_fadvise(src, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<HashPipe> pipe;
  std::unique_ptr<char[]> own;
  vault::Sha256 hash;
  if (size >= kOverlapFrom) {
    pipe = std::make_unique<HashPipe>();
  } else {
    own.reset(new char[kPipeBlock]);
  }
  off_t at = 0;
  off_t kicked = 0;
  for (;;) {
    char* buffer = pipe ? pipe->acquire() : own.get();
    ssize_t n = ::pread(src, buffer, kPipeBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    if (auto ok = write_all(dst, std::string_view(buffer, static_cast<std::size_t>(n))); !ok) return fail(ok.error());
    if (pipe) {
      pipe->submit(static_cast<std::size_t>(n));
    } else {
      hash.update(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    at += n;
    if (at - kicked >= static_cast<off_t>(kCopyStep)) {
      ::sync_file_range(dst, kicked, at - kicked, SYNC_FILE_RANGE_WRITE);
      kicked = at;
    }
  }
  return pipe ? pipe->finish() : vault::to_hex(hash.finish());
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
  auto digest = copy_hashing(src, dst, st.st_size);
  if (!digest) return fail(digest.error());
  return HashedCopy{CopyMethod::read_write, std::move(*digest)};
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
