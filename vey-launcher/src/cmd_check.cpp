// `vey check`: one screen on whether this machine can run a build. Reads everything, changes
// nothing, and always exits 0.
#include <ostream>

#include "check_report.h"
#include "commands.h"
#include "signer_io.h"
#include "vey/core/clock.h"
#include "vey/depot/receipt.h"
#include "vey/net/origin_client.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"

namespace vey::launcher {

Outcome run_check(Context& ctx) {
  const Settings& s = ctx.settings;
  // These local facts are flushed before any network request, so they appear while the origin is
  // still slow to answer.
  ctx.out << "vey launcher " << net::kClientVersion << "\n"
          << "platform    " << s.platform << "\n"
          << "games       " << s.install_root.string() << "\n"
          << "installs    " << depot::scan_installs(s.install_root).size() << "\n"
          << std::flush;

  // Both requests share the context's single client, made on the first call. A failed reply still
  // becomes a line rather than an error.
  ctx.out << check_origin_line(ctx.client().get_json(s.origin + "/health"), s.origin) << std::flush;
  ctx.out << check_client_lines(ctx.client().get_json(s.origin + "/api/launcher"), s.origin);

  ctx.out << check_account_line(vault::LocalAccount::open(vault::keystore_path(ctx.env)).address);
  ctx.out << check_signer_line(vault::choose_signer(ctx.has("--local"), s.origin, signer_setup(ctx)), unix_now());
  // Every state, with or without an origin, an account or a signer, ends with exit 0.
  return Exit::ok;
}

}  // namespace vey::launcher
