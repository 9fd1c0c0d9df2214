#pragma once
// SHA-256 over OpenSSL, one-shot or streaming, and over a file read in 256 KiB blocks.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

using Digest32 = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Digest32 finish();  // the object is reset afterwards

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Digest32 sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);  // 64 lower-case hex digits
std::string to_hex(const Digest32& digest);

// SHA-256 of an open file's whole content, read from its start with pread so the descriptor's
// position stays where it was; the error is the system's words.
Result<std::string> sha256_fd_hex(int fd);
// SHA-256 of a file's current content, 64 lower-case hex digits; the error is the system's words.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace vey::vault
