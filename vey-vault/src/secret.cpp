#include "vey/vault/secret.h"

#include <openssl/crypto.h>

#include <utility>

namespace vey::vault {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void wipe(std::string& text) {
  // The whole buffer, not only the live bytes: a shortened string still holds the old tail.
  wipe(text.data(), text.capacity());
  text.clear();
}

Secret::Secret(std::string_view bytes) {
  text_.reserve(bytes.size());
  text_.assign(bytes);
}

Secret::~Secret() {
  wipe(text_);
}

Secret::Secret(Secret&& other) noexcept {
  // A moved small string is copied, so copy and wipe rather than rely on the move.
  text_.reserve(other.text_.size());
  text_.assign(other.text_);
  wipe(other.text_);
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe(text_);
    text_.reserve(other.text_.size());
    text_.assign(other.text_);
    wipe(other.text_);
  }
  return *this;
}

bool Secret::operator==(const Secret& other) const {
  if (text_.size() != other.text_.size()) return false;
  return CRYPTO_memcmp(text_.data(), other.text_.data(), text_.size()) == 0;
}

void Secret::push_back(char c) {
  if (text_.size() == text_.capacity()) {
    std::string bigger;
    bigger.reserve(text_.capacity() * 2 + 64);
    bigger.assign(text_);
    wipe(text_);
    text_.swap(bigger);
  }
  text_.push_back(c);
}

}  // namespace vey::vault
