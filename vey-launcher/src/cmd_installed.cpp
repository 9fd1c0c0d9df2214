// The commands that read or remove installs: list, status, verify, prune and uninstall. Every
// one of them learns what is installed only from the scan of the install root.
#include <ostream>

#include "commands.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/installed.h"
#include "vey/depot/manifest.h"
#include "vey/depot/receipt.h"
#include "vey/depot/sizes.h"
#include "vey/depot/staging.h"
#include "vey/depot/stat_cache.h"
#include "vey/depot/update.h"

namespace vey::launcher {
Outcome run_list(Context& ctx) {
  // Each command below works only from this scan. JSON mode prints `[]` when nothing is installed,
  // rather than the text message.
  const auto builds = depot::scan_installs(ctx.settings.install_root);
  if (ctx.settings.json) {
    Json out = Json::array();
    for (const auto& b : builds) {
      // One object per scanned build; "path" is the build directory as text.
      out.push_back({{"build", b.build},
                     {"bytes", b.total_bytes},
                     {"depot_digest", b.depot_digest},
                     {"path", b.dir.string()},
                     {"platform", b.platform},
                     {"slug", b.slug}});
    }
    ctx.out << pretty_json(out) << '\n';
    return Exit::ok;
  }
  if (builds.empty()) {
    ctx.out << "nothing installed in " << sanitize_line(ctx.settings.install_root.string()) << '\n';
    return Exit::ok;
  }
  // Columns: slug padded to 16, build to 12, size right-aligned in 10.
  for (const auto& b : builds) {
    // Receipts and directory names are the publisher's words.
    ctx.out << pad_right(sanitize_line(b.slug), 16) << ' ' << pad_right(sanitize_line(b.build), 12) << ' '
            << pad_left(depot::format_size(b.total_bytes), 10) << "  " << sanitize_line(b.dir.string()) << '\n';
  }
  return Exit::ok;
}

Outcome run_status(Context& ctx) {
  auto manifest = ctx.title_manifest();
  if (!manifest) return fail(manifest.error());
  // The cache is loaded for check_update and saved straight after, so what the check learned is
  // kept whatever state it reports.
  depot::StatCache cache(depot::stat_cache_path(ctx.settings.state_dir));
  auto check = depot::check_update(*manifest, ctx.settings.platform, ctx.settings.install_root,
                                   ctx.settings.allow_insecure, ctx.client(), depot::retired_depot_hosts(), &cache);
  cache.save();
  if (ctx.settings.json) {
    ctx.out << pretty_json(depot::state_json(check)) << '\n';
  } else {
    ctx.out << sanitize_line(manifest->name) << " — " << sanitize_line(depot::state_text(check)) << '\n';
  }
  // The state is printed first in every case. Stale exits newer_build, Unknown exits cannot_tell,
  // and every other state exits ok.
  if (check.is<depot::UpdateCheck::Stale>()) return Exit::newer_build;
  if (check.is<depot::UpdateCheck::Unknown>()) return Exit::cannot_tell;
  return Exit::ok;
}

Outcome run_verify(Context& ctx) {
  auto slug = ctx.require(0, "a slug");
  if (!slug) return fail(slug.error());
  // An optional second word narrows the check to one build: `vey verify foo 1.2` checks only build
  // 1.2 of foo, while no second word checks every installed build of foo.
  const std::string* only = ctx.args.positionals.size() > 1 ? &ctx.args.positionals[1] : nullptr;
  bool any = false;
  bool all_passed = true;
  depot::StatCache cache(depot::stat_cache_path(ctx.settings.state_dir));
  for (const auto& b : depot::scan_installs(ctx.settings.install_root)) {
    if (b.slug != *slug || (only != nullptr && b.build != *only)) continue;
    any = true;
    depot::VerifyReport report = depot::verify_build(b, &cache);
    // Saved after every build rather than once at the end.
    cache.save();
    // One failing build makes the exit 1; the remaining builds are still verified and printed.
    all_passed = all_passed && report.passed();
    ctx.out << sanitize_line(b.slug) << ' ' << sanitize_line(b.build) << "  " << report.summary() << '\n';
    for (const auto& path : report.missing) ctx.out << "    " << sanitize_line(path) << '\n';
    for (const auto& path : report.changed) ctx.out << "    " << sanitize_line(path) << '\n';
    ctx.out.flush();
  }
  // No matching build is a failure, not exit 0 or 1.
  if (!any) return fail(*slug + ": nothing installed");
  return all_passed ? 0 : 1;
}

Outcome run_prune(Context& ctx) {
  auto slug = ctx.require(0, "a slug");
  if (!slug) return fail(slug.error());
  // What killed installs of the title left goes first, whatever else the prune finds.
  if (!ctx.has("--dry-run")) depot::reclaim_staging(ctx.settings.install_root, *slug);
  const auto scanned = depot::scan_installs(ctx.settings.install_root);
  // A slug with no scanned build fails here, before anything is removed.
  auto newest = depot::newest_build(scanned, *slug);
  if (!newest) return fail(*slug + ": nothing installed");
  // superseded_builds is given the newest build; the builds it returns are the ones removed, and
  // the newest is never in that list.
  const auto doomed = depot::superseded_builds(scanned, *newest);
  if (doomed.empty()) {
    ctx.out << sanitize_line(*slug) << ": only build " << sanitize_line(newest->build) << " is installed\n";
    return Exit::ok;
  }
  const bool dry_run = ctx.has("--dry-run");
  for (const auto& b : doomed) {
    // A dry run prints "would remove build …"; a real run prints the same line indented, just
    // before removing.
    ctx.out << (dry_run ? "would" : "  ") << " remove build " << sanitize_line(b.build) << " ("
            << depot::format_size(b.total_bytes) << ")\n";
    ctx.out.flush();
    if (dry_run) continue;
    // The first failed removal stops the prune. Builds already removed stay removed, and later
    // ones are untouched.
    if (auto removed = depot::remove_build(b.dir); !removed) return fail(removed.error());
  }
  return Exit::ok;
}

Outcome run_uninstall(Context& ctx) {
  auto slug = ctx.require(0, "a slug");
  if (!slug) return fail(slug.error());
  auto build = ctx.require(1, "a build");
  if (!build) return fail(build.error());
  // Both slug and build must match exactly. Only the first match is removed before returning.
  for (const auto& b : depot::scan_installs(ctx.settings.install_root)) {
    if (b.slug != *slug || b.build != *build) continue;
    if (auto removed = depot::remove_build(b.dir); !removed) return fail(removed.error());
    ctx.out << "removed " << sanitize_line(*slug) << ' ' << sanitize_line(*build) << '\n';
    return Exit::ok;
  }
  return fail(*slug + " " + *build + ": not installed");
}

}  // namespace vey::launcher
