// Join links as web pages and chat hand them over, and the addresses inside them: parsed, checked,
// and written back as a link that must parse to the same thing.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vey/depot/deeplink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vey::fuzz::bytes_of(data, size);
  for (const std::string& text : {std::string(input), "vey://join/korvo/" + std::string(input)}) {
    auto link = vey::depot::parse_join_link(text);
    if (!link) {
      vey::fuzz::print(link.error());
      continue;
    }
    vey::fuzz::print(link->address);
    // A link we accept is one we can write again, and it reads back the same.
    auto again = vey::depot::format_join_link(link->title, link->address);
    if (!again) std::abort();
    auto reread = vey::depot::parse_join_link(*again);
    if (!reread || reread->title != link->title || reread->address != link->address) std::abort();
  }
  if (auto address = vey::depot::check_address(input); address) {
    // An accepted address never reads as an option to the game.
    if (address->front() == '-') std::abort();
  }
  (void)vey::depot::check_title(input);
  return 0;
}
