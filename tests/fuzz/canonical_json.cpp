// The canonical JSON writer against the parser: what it writes parses back to the same value,
// writing that again gives the same text, and for the documents it takes (no floats) it agrees
// with the compact writer, a second writer of the same form.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/core/canonical_json.h"

namespace {

using vey::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  auto value = vey::parse_json(input);
  if (!value) return 0;
  auto text = vey::canonical_json(*value);
  if (!text) {
    vey::fuzz::print(text.error());
    return 0;
  }
  auto back = vey::parse_json(*text);
  check(back && *back == *value);
  auto again = vey::canonical_json(*back);
  check(again && *again == *text);
  check(*text == vey::compact_json(*value));

  // Integers past 64 bits, kept as their text, come back as that text.
  auto big = vey::parse_json(input, vey::BigIntegers::as_text);
  check(big.has_value());
  if (auto big_text = vey::canonical_json(*big)) {
    auto big_back = vey::parse_json(*big_text, vey::BigIntegers::as_text);
    check(big_back && *big_back == *big);
  }
  return 0;
}
