// The consent prompt's rendering of a text a game wants signed: nothing in it is hidden (no
// control character but line feed and tab, no bidirectional control), and every input character
// is accounted for: shown as itself, or spelled out as "[U+XXXX]" in eight characters.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/broker/consent_text.h"

namespace {

using vey::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  // What the prompt shows of the text itself is the visible-text renderer's, fuzzed by its own
  // target; here, the prompt's size words and height.
  // The summary counts the text as received.
  const std::string summary = vey::broker::size_summary(input);
  check(summary.ends_with(std::to_string(size) + (size == 1 ? " byte" : " bytes")));
  std::size_t lines = 1;
  for (char c : input) lines += c == '\n';
  const int height = vey::broker::consent_text_height(lines);
  check(height >= 84 && height <= 186);
  return 0;
}
