/*
 * Computes SHA-256 through OpenSSL, either in one call or incrementally with the Sha256 class, and
 * renders digests as hex. Sha256 keeps its OpenSSL context behind a private State, so the header
 * needs no OpenSSL types. The file and descriptor helpers stream their input block by block
 * through one Sha256 and return the hex of its result.
 */
#include "vey/vault/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "vey/core/files.h"
#include "vey/core/text.h"

namespace vey::vault {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // Any setup failure is reported as bad_alloc, so a constructed Sha256 always has a ready
  // context.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
}

void Sha256::update(std::string_view bytes) {
  // The OpenSSL return value is not checked.
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

Digest32 Sha256::finish() {
  Digest32 out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  // Reinitialising after the final step lets the same object hash a new input without being
  // rebuilt.
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
  return out;
}

Digest32 sha256(std::string_view bytes) {
  Digest32 out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string to_hex(const Digest32& digest) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hex(std::string_view bytes) {
  return to_hex(sha256(bytes));
}

Result<std::string> sha256_fd_hex(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 hash;
  // Reads from offset 0, so the digest covers the whole file whatever the descriptor's current
  // position.
  auto read = read_blocks_at(fd, 0, [&](std::string_view block) -> Status {
    hash.update(block);
    return {};
  });
  if (!read) return fail(read.error());
  return to_hex(hash.finish());
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno_text(errno));
  return sha256_fd_hex(fd.get());
}

}  // namespace vey::vault
