#pragma once
// Writing a downloaded body into its staging file while hashing it, and reading file:// roots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/net/origin_client.h"
#include "vey/vault/sha256.h"

namespace vey::depot {

inline constexpr std::size_t kWriteBlock = 256 * 1024;

// Takes a downloaded body block by block: every byte written to the file is hashed on the way,
// so the file holds exactly what was hashed and is never read back. Accepts one byte past the
// declared size — enough for the hash to fail a longer body — and stops the transfer there.
class BodyWriter {
 public:
  BodyWriter(int fd, std::uint64_t declared);

  Status take(std::string_view block);
  Status flush();

  std::string digest() { return vault::to_hex(hash_.finish()); }
  bool overflow() const { return overflow_; }
  bool write_error() const { return write_error_; }
  std::uint64_t received() const { return received_; }

 private:
  int fd_;
  std::uint64_t allowance_;
  std::uint64_t received_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t kicked_ = 0;
  bool overflow_ = false;
  bool write_error_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  vault::Sha256 hash_;
};

// A file:// URL read like a body, block by block, into `sink`.
net::BytesReply read_local(const std::string& url, const net::ChunkSink& sink);

}  // namespace vey::depot
