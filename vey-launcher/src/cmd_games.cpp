// vey games: every title the origin serves, with what this machine can get of it.
#include <ostream>

#include "commands.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/catalog.h"

namespace vey::launcher {

Outcome run_games(Context& ctx) {
  const std::string& origin = ctx.settings.origin;
  auto reply = depot::fetch_catalog(origin, ctx.client());
  if (!reply) return fail(reply.error());
  if (ctx.settings.json) {
    ctx.out << pretty_json(*reply) << "\n";
    return Exit::ok;
  }

  depot::Catalog catalog = depot::read_catalog(*reply, origin, ctx.settings.platform);
  if (catalog.serves_none) {
    ctx.out << origin << " serves no manifests\n";
    return Exit::ok;
  }
  for (const depot::CatalogRow& row : catalog.rows) {
    ctx.out << row.line() << "\n";
    if (row.publisher.is_trouble()) ctx.out << "  ⚠ " << sanitize_line(row.publisher.text()) << "\n";
  }
  if (catalog.depot_trouble) {
    // Without the depot root the origin cannot tell which native builds exist.
    ctx.out << "\n"
            << "! the origin could not read its depot root — " << sanitize_line(*catalog.depot_trouble) << "\n"
            << "  a native row missing here means UNKNOWN, not unpublished.\n";
    return Exit::cannot_tell;
  }
  return Exit::ok;
}

}  // namespace vey::launcher
