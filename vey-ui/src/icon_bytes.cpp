#include "vey/ui/icon_bytes.h"

#include <algorithm>
#include <array>

#include "vey/ui/picture.h"

namespace vey::ui {

std::string icon_url(std::string_view host, std::string_view value) {
  if (value.starts_with("http://") || value.starts_with("https://")) return std::string(value);
  while (!value.empty() && value.front() == '/') value.remove_prefix(1);
  return std::string(host) + "/" + std::string(value);
}

std::optional<IconKind> sniff_icon(std::string_view bytes) {
  static constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};
  if (bytes.starts_with(png_signature)) return IconKind::png;
  if (bytes.starts_with(std::string_view{"\xFF\xD8\xFF", 3})) return IconKind::jpeg;
  std::string_view head = bytes.substr(0, 1024);
  std::size_t start = head.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string_view::npos) return std::nullopt;
  head.remove_prefix(start);
  static constexpr std::array<std::string_view, 4> svg_openings{"<svg", "<?xml", "<!DOCTYPE svg", "<!--"};
  if (std::ranges::any_of(svg_openings, [&](std::string_view o) { return head.starts_with(o); })) {
    return IconKind::svg;
  }
  return std::nullopt;
}

Result<IconBytes> fetch_icon(const std::string& url, net::OriginClient& client) {
  net::BytesReply reply = client.get_bytes(url, kIconCap, /*quick=*/false);
  if (!reply.ok) {
    if (reply.answered && reply.message.find("longer than") != std::string::npos) {
      return fail("the art is over " + std::to_string(kIconCap / 1024) + " KB, so it is not a shelf icon");
    }
    return fail(reply.message);
  }
  auto kind = sniff_icon(reply.body);
  if (!kind) return fail("the art is not a PNG, JPEG or SVG picture");
  // The picture decoders are loaded here, on the fetching worker: loading them is the slow part of
  // the first picture, and the window thread that draws it must not wait for the loader.
  load_picture_decoders();
  return IconBytes{*kind, std::move(reply.body)};
}

}  // namespace vey::ui
