// `vey digest <depot>`: the bytes32 a notary would commit for a depot, read from a path or URL.
#include <ostream>

#include "commands.h"
#include "vey/depot/depot_document.h"

namespace vey::launcher {

Outcome run_digest(Context& ctx) {
  auto location = ctx.require(0, "a depot");
  if (!location) return fail(location.error());
  // The document is digested as it is: no depot validation, so any depot can be committed to.
  auto digest = depot::load_depot_digest(*location, ctx.client());
  if (!digest) return fail(digest.error());
  ctx.out << *digest << '\n';
  return Exit::ok;
}

}  // namespace vey::launcher
