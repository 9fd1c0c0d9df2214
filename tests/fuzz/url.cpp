// The URL splitter and the percent codec: a split never loses its pieces, and what is encoded
// decodes back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "vey/net/url.h"

namespace {

using vey::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey::net;
  const std::string_view text = vey::fuzz::bytes_of(data, size);

  const Url url = split_url(text);
  // Every piece is text the input holds, and the path runs to its end.
  check(text.ends_with(url.path));
  check(url.path.empty() || url.path.find_first_of("/?#") == 0);
  check(url.host.find_first_of("/?#@") == std::string::npos);
  check(url.port.find_first_of("/?#@") == std::string::npos);
  check(url.scheme.empty() || text.starts_with(url.scheme + "://"));
  if (!url.port.empty() && !url.port_glued) {
    check(text.find(std::string(":") + url.port) != std::string_view::npos);
  }
  (void)url.bare_host();

  check(without_scheme(text).size() <= text.size());
  const std::string trimmed = without_trailing_slashes(text);
  check(!trimmed.ends_with('/') && text.starts_with(trimmed));

  // Encoding keeps letters, digits and the safe marks; everything else is an escape that decodes
  // back to the byte it stands for.
  const std::string component = url_component(text);
  for (char c : component) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            kUnreservedMarks.find(c) != std::string_view::npos;
    check(unreserved || c == '%');
  }
  const auto decoded = percent_decoded(component);
  check(decoded && *decoded == text);
  const auto decoded_path = percent_decoded(percent_encode(text, "/:@!$&'()*+,;="));
  check(decoded_path && *decoded_path == text);

  // Decoding the input itself: what comes back is never longer than what went in.
  if (auto plain = percent_decoded(text)) check(plain->size() <= text.size());
  return 0;
}
