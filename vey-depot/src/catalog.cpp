/*
 * Fetches the origin's manifest list and turns it into catalog rows, one for each manifest that
 * parses, each saying what can be installed on this platform, plus any trouble the origin reports
 * with its depots.
 */
#include "vey/depot/catalog.h"

#include <ranges>

#include "vey/core/terminal_text.h"
#include "vey/net/reach.h"

namespace vey::depot {
namespace {

std::string availability(const Manifest& manifest, std::string_view platform) {
  // A native build for the platform wins and shows its version, or "published" without one.
  // Otherwise any available build gives "browser".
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
  // A reply that came but is not a JSON success is the server's error. No reply at all is
  // unreachable.
  if (reply.answered) return fail(net::error_text(reply));
  return fail(net::could_not_reach(origin, reply.message));
}

std::string CatalogRow::line() const {
  // Every column is the manifest's own text: cleaned, then padded by characters, never cut.
  return pad_right(sanitize_line(slug), 16) + " " + pad_right(sanitize_line(state), 12) + " " +
         pad_right(sanitize_line(availability), 10) + " " + sanitize_line(name);
}

Catalog read_catalog(const Json& reply, std::string_view origin, std::string_view platform) {
  Catalog catalog;
  const Json* manifests = member(reply, "manifests");
  if (manifests != nullptr && manifests->is_array()) {
    // Only an empty array sets serves_none. A missing or non-array member gives no rows.
    catalog.serves_none = manifests->empty();
    for (const Json& element : *manifests) {
      auto manifest = parse_manifest(element);
      if (!manifest) continue;  // costs only its own row
      resolve_links(*manifest, origin);
      catalog.rows.push_back({manifest->slug, manifest->state, availability(*manifest, platform), manifest->name,
                              publisher_check(*manifest)});
    }
  }
  const Json* depots = member(reply, "depots");
  // Only an explicit false counts. A missing or non-boolean reachable leaves depot_trouble unset.
  if (depots != nullptr && bool_member(*depots, "reachable") == false) {
    auto why = string_member(*depots, "why");
    catalog.depot_trouble = why && !why->empty() ? *why : "no reason given";
  }
  return catalog;
}

}  // namespace vey::depot
