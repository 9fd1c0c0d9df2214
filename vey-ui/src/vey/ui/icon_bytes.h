#pragma once
// Shelf icons: where they are fetched from, how large they may be, and which picture formats
// are accepted. The bytes come from hosts we do not control, so the kind is sniffed from the
// bytes themselves and anything unknown is dropped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/result.h"
#include "vey/net/origin_client.h"

namespace vey::ui {

inline constexpr std::size_t kIconCap = 512 * 1024;

enum class IconKind { png, jpeg, svg };

struct IconBytes {
  IconKind kind = IconKind::png;
  std::string bytes;
};

// An absolute http(s) value as it stands; anything else is "{host}/{value without leading /}".
std::string icon_url(std::string_view host, std::string_view value);

// PNG by its signature, JPEG by FF D8 FF, SVG when the first 1024 bytes after leading white
// space begin with "<svg", "<?xml", "<!DOCTYPE svg" or "<!--". Anything else is none.
std::optional<IconKind> sniff_icon(std::string_view bytes);

// Fetches and sniffs one icon. Fails with the reason; callers drop the icon and keep the row.
Result<IconBytes> fetch_icon(const std::string& url, net::OriginClient& client);

}  // namespace vey::ui
