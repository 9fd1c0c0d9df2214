#pragma once
// The file layer every library stands on: an owned descriptor, whole writes, the read loop that
// survives signals, "{path}: {cause}" errors, and the house rules for files: replacing a file goes
// through a temporary file and a rename; secrets are created exclusively with mode 0600 and never
// overwritten.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey {

// The C library's text for an errno value.
std::string errno_text(int error);

// "{path}: {errno text}", the one shape of a failed system call on a file.
std::string path_error(const std::filesystem::path& path, int error);
// "{path}: {error}", for a lower layer's error about that path.
std::string path_error(const std::filesystem::path& path, std::string_view error);

// An owned file descriptor, closed when it goes out of scope. Negative means none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes now, so a failing close (a delayed write error) is not lost; the system's words.
  Status close();
  // Closes quietly and takes `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_;
};

// Writes every byte, retrying short writes and interrupted calls; the error is the system's words.
Status write_all(int fd, std::string_view bytes);

// Hands the rest of a file to `sink` in blocks of at most `block` bytes, retrying interrupted
// reads. Stops at the end of the file, at a read error (the system's words) or at the sink's first
// error, which it returns unchanged.
using BlockSink = std::function<Status(std::string_view block)>;
inline constexpr std::size_t kFileBlock = 256 * 1024;
// From the descriptor's current position, moving it.
Status read_blocks(int fd, const BlockSink& sink, std::size_t block = kFileBlock);
// From byte `offset` with pread, leaving the descriptor's position alone.
Status read_blocks_at(int fd, off_t offset, const BlockSink& sink, std::size_t block = kFileBlock);

// Reads a whole file. Fails with "{error}" (the system's words) or, past max_bytes,
// "larger than {max_bytes} bytes".
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Replaces `path` with `content`: written to a new temporary file beside it (mode `mode` less the
// umask), flushed to disk, then renamed over the old one. No reader ever sees a partial file.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode = 0666);

// Whether a replacement is flushed to disk before its rename. Only a file whose loss or damage
// costs nothing but time (a cache) may skip it.
enum class Flush { kBeforeRename, kSkip };

// Like write_file_atomic, for content made in pieces: `fill` hands each piece to the sink it is
// given, and its first error (or the sink's) abandons the temporary file and is returned.
using PieceSink = std::function<Status(std::string_view piece)>;
Status write_file_atomic_in_pieces(const std::filesystem::path& path,
                                   const std::function<Status(const PieceSink&)>& fill, mode_t mode = 0666,
                                   Flush flush = Flush::kBeforeRename);

// Creates `path` with O_CREAT|O_EXCL and `mode`, writes `content` and flushes it. Fails if the
// file exists, so nothing is ever overwritten and the file is never readable by others.
Status create_file_exclusive(const std::filesystem::path& path, std::string_view content, mode_t mode = 0600);

// Like write_file_atomic, but the temporary file is created with O_EXCL and mode 0600 before the
// rename: for files that hold secrets and may be replaced.
Status replace_private_file(const std::filesystem::path& path, std::string_view content);

// mkdir -p; `mode` applies to directories this call creates (less the umask).
Status make_dirs(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace vey
