// The text shown before anything is signed. Whatever the bytes, what is shown holds no character
// that acts on a terminal or a text box (line feed and tab aside), and it reads back, mark by mark,
// as exactly the input: no character is dropped, merged into a neighbour or made up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/core/visible_text.h"

namespace {

// Reads "[{prefix}{hex digits}]" at `at` in `shown`; the value, and `at` moved past it.
bool read_mark(std::string_view shown, std::size_t& at, std::string_view prefix, std::uint32_t& value) {
  if (!shown.substr(at).starts_with("[" + std::string(prefix))) return false;
  std::size_t i = at + 1 + prefix.size();
  value = 0;
  std::size_t digits = 0;
  for (; i < shown.size() && vey::is_hex_digit(shown[i]) && digits < 8; ++i, ++digits) {
    value = value * 16 + static_cast<std::uint32_t>(vey::hex_value(shown[i]));
  }
  if (digits == 0 || i >= shown.size() || shown[i] != ']') return false;
  at = i + 1;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey;
  const std::string_view input = fuzz::bytes_of(data, size);
  const std::string shown = visible_text(input);

  const auto points = decode_utf8(shown);
  if (!points) std::abort();
  for (char32_t c : *points) {
    if (c != U'\n' && c != U'\t' && is_control_character(c)) std::abort();
  }

  // Every character of the input, in order, is at the cursor in its own form.
  std::size_t at = 0;
  for (std::size_t i = 0; i < input.size();) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence_at(input, i, c);
    std::uint32_t value = 0;
    if (length == 0) {
      if (!read_mark(shown, at, "0x", value) || value != static_cast<unsigned char>(input[i])) std::abort();
      ++i;
      continue;
    }
    if (c != U'\n' && c != U'\t' && is_control_character(c)) {
      if (!read_mark(shown, at, "U+", value) || value != c) std::abort();
    } else {
      if (shown.compare(at, length, input.substr(i, length)) != 0) std::abort();
      at += length;
    }
    i += length;
  }
  if (at != shown.size()) std::abort();
  return 0;
}
