#include "body_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vey/core/files.h"
#include "vey/depot/file_copy.h"
#include "vey/net/url.h"

namespace vey::depot {
namespace {

// Large files start their writeback every this many bytes, so the disk writes while the network
// reads and the sync before the rename has little left to wait for.
constexpr std::uint64_t kWritebackStep = 8u << 20;

}  // namespace

BodyWriter::BodyWriter(int fd, std::uint64_t declared)
    : fd_(fd), allowance_(declared + 1), buffer_(new char[std::min<std::uint64_t>(kWriteBlock, declared + 1)]) {}

Status BodyWriter::take(std::string_view block) {
  if (block.size() > allowance_ - received_) {
    block = block.substr(0, static_cast<std::size_t>(allowance_ - received_));
    overflow_ = true;
  }
  received_ += block.size();
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kWriteBlock, allowance_));
  while (!block.empty()) {
    std::size_t n = std::min(block.size(), capacity - used_);
    std::memcpy(buffer_.get() + used_, block.data(), n);
    used_ += n;
    block.remove_prefix(n);
    if (used_ == capacity) {
      if (auto ok = flush(); !ok) return ok;
    }
  }
  if (overflow_) return fail("the body is longer than declared");
  return {};
}

Status BodyWriter::flush() {
  if (used_ == 0) return {};
  hash_.update(std::string_view(buffer_.get(), used_));
  auto ok = write_all(fd_, std::string_view(buffer_.get(), used_));
  written_ += used_;
  used_ = 0;
  if (!ok) {
    write_error_ = true;
    return ok;
  }
  if (written_ - kicked_ >= kWritebackStep) {
    // Starts writeback and returns; it does not wait for the disk.
    ::sync_file_range(fd_, static_cast<off_t>(kicked_), static_cast<off_t>(written_ - kicked_), SYNC_FILE_RANGE_WRITE);
    kicked_ = written_;
  }
  return ok;
}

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
  if (auto ok = read_blocks(fd.get(), sink, kWriteBlock); !ok) {
    reply.message = ok.error();
    return reply;
  }
  reply.ok = true;
  return reply;
}

}  // namespace vey::depot
