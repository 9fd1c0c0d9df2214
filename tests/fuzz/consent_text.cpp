// The consent prompt's rendering of a text a game wants signed: nothing in it is hidden (no
// control character but line feed and tab, no bidirectional control), and every input character
// is accounted for: shown as itself, or spelled out as "[U+XXXX]" in eight characters.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/core/unicode.h"
#include "vey/broker/consent_text.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool spelled_out(char32_t c) {
  return c != U'\n' && c != U'\t' &&
         (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  const std::string shown = vey::broker::visible_text(input);
  const auto out = vey::decode_utf8(shown);
  check(out.has_value());
  for (char32_t c : *out) check(!spelled_out(c));

  std::size_t expected = 0;
  for (char32_t c : vey::code_points_or_bytes(input)) expected += spelled_out(c) ? 8 : 1;
  check(out->size() == expected);

  // The summary counts the text as received.
  const std::string summary = vey::broker::size_summary(input);
  check(summary.ends_with(std::to_string(size) + (size == 1 ? " byte" : " bytes")));
  std::size_t lines = 1;
  for (char c : input) lines += c == '\n';
  const int height = vey::broker::consent_text_height(lines);
  check(height >= 84 && height <= 186);
  return 0;
}
