#pragma once
// Bytes that must not outlive their use: passphrases and typed-in keys. The buffer is wiped when
// the object dies or is moved from, and it never grows by reallocation behind the owner's back.
#include <cstddef>
#include <string>
#include <string_view>

namespace vey::vault {

// Overwrites the bytes in a way the optimiser may not drop.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);  // the whole capacity, then clears it

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view bytes);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  bool operator==(const Secret& other) const;  // constant time when the lengths agree

  // Appends one byte; growth copies into a fresh buffer and wipes the old one.
  void push_back(char c);
  // Removes trailing bytes in place.
  void pop_back() { text_.pop_back(); }
  char back() const { return text_.back(); }

 private:
  std::string text_;
};

}  // namespace vey::vault
