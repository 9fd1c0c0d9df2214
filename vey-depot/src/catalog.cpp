#include "vey/depot/catalog.h"

#include <ranges>

namespace vey::depot {
namespace {

// Left-aligned to `width` characters (not bytes), never cut.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

std::string availability(const Manifest& manifest, std::string_view platform) {
  if (auto native = select_build(manifest.builds, platform, "native"); native && native->available()) {
    return native->version.value_or("published");
  }
  if (std::ranges::any_of(manifest.builds, &Build::available)) return "browser";
  return "no build";
}

}  // namespace

Result<Json> fetch_catalog(std::string_view origin, net::OriginClient& client) {
  net::OriginReply reply = client.get_json(std::string(origin) + "/api/launcher/manifests");
  if (reply.ok && reply.json) return std::move(*reply.json);
  if (reply.answered) return fail(net::error_text(reply));
  return fail("could not reach " + std::string(origin) + " — " + reply.message);
}

std::string CatalogRow::line() const {
  return padded(slug, 16) + " " + padded(state, 12) + " " + padded(availability, 10) + " " + name;
}

Catalog read_catalog(const Json& reply, std::string_view origin, std::string_view platform) {
  Catalog catalog;
  const Json* manifests = member(reply, "manifests");
  if (manifests != nullptr && manifests->is_array()) {
    catalog.serves_none = manifests->empty();
    for (const Json& element : *manifests) {
      auto manifest = parse_manifest(element);
      if (!manifest) continue;  // costs only its own row
      resolve_links(*manifest, origin);
      catalog.rows.push_back({manifest->slug, manifest->state, availability(*manifest, platform),
                              manifest->name, publisher_check(*manifest)});
    }
  }
  const Json* depots = member(reply, "depots");
  if (depots != nullptr && bool_member(*depots, "reachable") == false) {
    auto why = string_member(*depots, "why");
    catalog.depot_trouble = why && !why->empty() ? *why : "no reason given";
  }
  return catalog;
}

}  // namespace vey::depot
