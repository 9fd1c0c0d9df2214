// vey who [handle]: one identity — its name, its face, and who checked the name.
#include <ostream>

#include "commands.h"
#include "vey/hive/identity.h"
#include "vey/net/reach.h"

namespace vey::launcher {

// The handle comes from the optional first positional, --wallet or the environment, as
// choose_handle decides. A failed lookup is told apart by whether the register answered.
Outcome run_who(Context& ctx) {
  std::optional<std::string> word;
  if (!ctx.args.positionals.empty()) word = ctx.args.positionals[0];
  auto handle = hive::choose_handle(word, ctx.args.value("--wallet"), ctx.env);
  if (!handle) return fail(handle.error());

  auto identity = hive::lookup_identity(ctx.client(), ctx.settings.origin, *handle);
  if (!identity) {
    // An answer from the register is passed on as its own message; anything else is reported as
    // the register being unreachable.
    if (identity.error().answered) return fail(identity.error().message);
    return fail(net::could_not_reach("the register", identity.error().message));
  }
  if (ctx.settings.json) {
    ctx.out << pretty_json(hive::identity_json(*identity)) << '\n';
  } else {
    ctx.out << hive::identity_text(*identity);
  }
  return Exit::ok;
}

}  // namespace vey::launcher
