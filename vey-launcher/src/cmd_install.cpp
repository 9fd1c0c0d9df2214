// `vey install <title>` and `vey update <title>`: compare what is published with what is on disk,
// plan which files can be copied instead of downloaded, and install the build.
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/install.h"
#include "vey/depot/manifest.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::launcher {
namespace {

std::string progress_line(const depot::FileDone& d) {
  std::uint64_t pct = d.total_bytes == 0 ? 100 : d.done_bytes * 100 / d.total_bytes;
  char head[64];
  std::snprintf(head, sizeof head, "  [%4zu/%zu] %3llu%%  ", d.done, d.count,
                static_cast<unsigned long long>(pct));
  return head + sanitize_line(d.path) + (d.reused ? "  (on disk)" : "");
}

Outcome install_or_update(Context& ctx, bool update) {
  auto title = ctx.require(0, "a manifest");
  if (!title) return fail(title.error());
  auto manifest = depot::resolve_title(*title, ctx.settings.origin, ctx.client());
  if (!manifest) return fail(manifest.error());

  depot::UpdateCheck check = depot::check_update(*manifest, ctx.settings.platform, ctx.settings.install_root,
                                                 ctx.settings.allow_insecure, ctx.client());
  ctx.out << sanitize_line(manifest->name) << " — " << sanitize_line(depot::state_text(check)) << '\n';
  switch (check.state) {
    case depot::UpdateState::unpublished:
      return 0;
    case depot::UpdateState::unknown:
      return fail("refusing to install: " + check.reason);
    case depot::UpdateState::current:
      // Nothing is published to install again when the title is current only because no
      // build for this machine is published.
      if (update || !check.depot) return 0;
      break;
    case depot::UpdateState::not_installed:
    case depot::UpdateState::stale:
      break;
  }
  const depot::Depot& published = *check.depot;

  depot::ReusePlan plan;
  plan.fetch_bytes = published.total_bytes;
  if (!ctx.has("--no-reuse")) {
    // The check has just hashed every candidate for its own summary; hash them again only when
    // it made no plan.
    plan = check.plan ? std::move(*check.plan) : depot::plan_reuse(published, ctx.settings.install_root);
  }
  ctx.out << "build " << sanitize_line(published.build) << " — " << depot::fetch_summary(plan) << '\n';
  if (check.replaced_root) {
    ctx.out << "note: this build names its files on " << sanitize_line(depot::scheme_and_host(*check.replaced_root))
            << ", which is retired and answers 410.\n"
            << "      downloading from " << sanitize_line(depot::scheme_and_host(published.root))
            << " instead — every file is still checked against\n"
            << "      the sha256 in the notarized depot.\n";
  }
  if (ctx.has("--dry-run")) return 0;
  ctx.out.flush();

  auto installed = depot::install_build(published, ctx.settings.install_root, ctx.client(), plan,
                                        [&ctx](const depot::FileDone& done) {
                                          ctx.out << progress_line(done) << '\n';
                                          ctx.out.flush();
                                        });
  if (!installed) return fail(installed.error());
  auto digest = depot::depot_digest(published.document);
  ctx.out << "installed to " << sanitize_line(installed->string()) << '\n';
  ctx.out << "depot digest " << (digest ? *digest : "") << '\n';
  return 0;
}

}  // namespace

Outcome run_install(Context& ctx) { return install_or_update(ctx, false); }
Outcome run_update(Context& ctx) { return install_or_update(ctx, true); }

}  // namespace vey::launcher
