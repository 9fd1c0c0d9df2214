#include "vey/ui/library.h"

#include <algorithm>
#include <system_error>

#include "vey/depot/depot_digest.h"
#include "vey/depot/install.h"
#include "vey/depot/installed.h"
#include "vey/depot/launch.h"
#include "vey/depot/manifest.h"
#include "vey/depot/process.h"
#include "vey/depot/receipt.h"
#include "vey/depot/update.h"
#include "vey/net/url.h"

namespace vey::ui {
namespace fs = std::filesystem;

namespace {

ActionResult failed(std::string text) {
  return {false, std::move(text)};
}
ActionResult done(std::string text) {
  return {true, std::move(text)};
}

}  // namespace

bool plain_local_origin(std::string_view host) {
  const net::Url url = net::split_url(host);
  if (url.scheme != "http" || !url.userinfo.empty() || !url.port_ok()) return false;
  return url.host == "127.0.0.1" || url.host == "localhost" || url.host == "[::1]";
}

std::string prune_others(const fs::path& install_root, std::string_view slug, std::string_view keep) {
  std::vector<fs::path> others;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(install_root / std::string(slug), ec)) {
    const std::string name = entry.path().filename().string();
    // Dot names are the installer's own staging directories.
    if (name == keep || name.starts_with(".") || !entry.is_directory(ec)) continue;
    others.push_back(entry.path());
  }
  std::ranges::sort(others);
  std::size_t removed = 0;
  std::string failures;
  for (const fs::path& dir : others) {
    if (!depot::read_receipt(dir)) {
      failures += (failures.empty() ? "" : ", ") + dir.string() + " has no install receipt — refusing to delete it";
      continue;
    }
    if (auto gone = depot::remove_build(dir); !gone) {
      std::string why = gone.error();
      // remove_build words it "{dir}: {error}"; the list reads "{dir} ({error})".
      if (const std::string head = dir.string() + ": "; why.starts_with(head)) why = why.substr(head.size());
      failures += (failures.empty() ? "" : ", ") + dir.string() + " (" + why + ")";
      continue;
    }
    ++removed;
  }
  if (removed == 0 && failures.empty()) return "";
  std::string text = "\n\n" + std::to_string(removed) + " older build(s) removed";
  if (failures.empty()) return text + ".";
  return text + "; could not remove " + failures;
}

ActionResult Library::install(std::string_view slug_view) {
  const std::string slug(slug_view);
  const std::string url = host_ + "/api/launcher/manifest/" + slug;
  net::OriginReply reply = client_.get_json(url);
  if (!reply.ok || !reply.json) {
    return failed("could not read " + slug + "'s manifest — " + net::error_text(reply) + "\n\n" + url);
  }
  auto manifest = depot::parse_manifest(*reply.json);
  if (!manifest) return failed("could not read " + slug + "'s manifest — " + manifest.error() + "\n\n" + url);
  depot::resolve_links(*manifest, host_);

  depot::UpdateCheck check = depot::check_update(*manifest, platform_, root_, allow_insecure_, client_);
  if (check.is<depot::UpdateCheck::Unpublished>()) {
    return failed(slug + " publishes no build for " + platform_ +
                  " yet.\n\nThis is a normal state, not a fault — the row says so and the button stays off "
                  "until a depot is published.");
  }
  if (const auto* unknown = check.as<depot::UpdateCheck::Unknown>()) {
    return failed("refusing to install — " + unknown->reason);
  }
  if (check.is<depot::UpdateCheck::Current>()) return done(slug + " is already up to date.");
  const depot::Depot& published = *check.depot;
  depot::ReusePlan plan = check.plan ? std::move(*check.plan) : depot::plan_reuse(published, root_);
  const std::string summary = depot::fetch_summary(plan);
  auto placed = depot::install_build(published, root_, client_, plan);
  if (!placed) return failed("refusing to install — " + placed.error());

  auto digest = depot::depot_digest(published.document);
  std::string note;
  if (check.replaced_root) {
    note = "\n\nnote: this build names its files on " + depot::scheme_and_host(*check.replaced_root) +
           ", which is retired. They were downloaded from " + depot::scheme_and_host(published.root) +
           " instead, and every file was still checked against the sha256 in the notarized depot.";
  }
  const std::string pruned = prune_others(root_, slug, placed->filename().string());
  return done(slug + " " + published.build + " is installed.\n\n" + summary + "\n\ndepot digest\n" +
              (digest ? *digest : "") + note + pruned + "\n\nIt is in Games, and Play now starts it.");
}

ActionResult Library::play(std::string_view slug_view) {
  const std::string slug(slug_view);
  auto build = depot::newest_build(depot::scan_installs(root_), slug);
  if (!build) return failed(slug + " is not installed — install it from the Store.");
  depot::PlaceholderValues values;
  // Without the manifest the game still starts; it only misses its shard list.
  net::OriginReply reply = client_.get_json(host_ + "/api/launcher/manifest/" + slug);
  if (reply.ok && reply.json) {
    if (auto manifest = depot::parse_manifest(*reply.json)) {
      depot::resolve_links(*manifest, host_);
      if (manifest->servers_url) values["servers"] = *manifest->servers_url;
    }
  }
  auto spec = depot::prepare_launch(*build, values);
  if (!spec) return failed(spec.error());
  auto pid = depot::start_process(*spec);
  if (!pid) return failed("could not start " + spec->program.string() + ": " + pid.error());
  return done(slug + " started (pid " + std::to_string(*pid) + ").");
}

ActionResult Library::verify(std::string_view slug, std::string_view build) {
  const std::string name = std::string(slug) + " " + std::string(build);
  for (const depot::InstalledBuild& b : depot::scan_installs(root_)) {
    if (b.slug != slug || b.build != build) continue;
    depot::VerifyReport report = depot::verify_build(b);
    if (report.passed()) {
      return done(name + " verified.\n\n" + report.summary() + "\n\ndepot digest\n" + b.depot_digest +
                  "\n\nThat digest is the number to look up on chain — it is what the \nnotary event names.");
    }
    std::string problems;
    if (report.receipt_error) problems += *report.receipt_error;
    for (const std::string& p : report.missing) problems += (problems.empty() ? "" : "\n") + ("missing: " + p);
    for (const std::string& p : report.changed) problems += (problems.empty() ? "" : "\n") + ("changed: " + p);
    return failed(name + " does NOT match its depot.\n\n" + report.summary() + "\n\n" + problems +
                  "\n\nRe-installing replaces every file the depot names.");
  }
  return failed(name + " is not installed any more.");
}

std::string Library::page_url(std::string_view slug) const {
  return host_ + "/game.html?slug=" + net::url_component(slug);
}

}  // namespace vey::ui
