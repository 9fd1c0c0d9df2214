/*
 * Carries out the installs, launches and verifications the windows ask for, answering each with an
 * ActionResult whose text is ready to show. Installs of one slug run one at a time: `install`
 * waits on `installing_` under `installs_mutex_`, then `install_now` reads the manifest, installs,
 * and prunes older builds. The servers URL from any manifest read is stored in `servers_` under
 * `servers_mutex_`, where `play` reads it to fill the launch's servers placeholder.
 */
#include "vey/ui/library.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "vey/depot/depot_digest.h"
#include "vey/depot/install.h"
#include "vey/depot/installed.h"
#include "vey/depot/launch.h"
#include "vey/depot/manifest.h"
#include "vey/depot/process.h"
#include "vey/depot/receipt.h"
#include "vey/depot/stat_cache.h"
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
// Carries `kCancelledText` and the cancelled flag, so callers can tell it apart from a failure.
ActionResult cancelled() {
  return {false, kCancelledText, true};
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
  // The `error_code` form means a missing slug directory simply lists nothing.
  for (const auto& entry : fs::directory_iterator(install_root / std::string(slug), ec)) {
    const std::string name = entry.path().filename().string();
    // Dot names are the installer's own staging directories.
    if (name == keep || name.starts_with(".") || !entry.is_directory(ec)) continue;
    others.push_back(entry.path());
  }
  // Sorted so the removal message lists directories in a stable order.
  std::ranges::sort(others);
  std::size_t removed = 0;
  std::string failures;
  for (const fs::path& dir : others) {
    // A directory without a receipt is reported and kept rather than deleted.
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
  // If nothing was found, the result is empty. Otherwise the text starts with a blank line so it
  // can be appended to an install message.
  if (removed == 0 && failures.empty()) return "";
  std::string text = "\n\n" + std::to_string(removed) + " older build(s) removed";
  if (failures.empty()) return text + ".";
  return text + "; could not remove " + failures;
}

ActionResult Library::install(std::string_view slug_view, net::OriginClient& client, const ActionWatch& watch) {
  const std::string slug(slug_view);
  {
    std::unique_lock lock(installs_mutex_);
    // A second install of the same slug waits here, waking at least every 100 ms to check for
    // cancellation.
    while (installing_.contains(slug)) {
      if (watch.cancel != nullptr && watch.cancel->cancelled()) return cancelled();
      install_ended_.wait_for(lock, std::chrono::milliseconds(100));
    }
    installing_.insert(slug);
  }
  // Turn's destructor frees the slug and wakes waiters on every way out of `install_now`, early
  // returns included. It refers to `slug`, which is declared before it and so outlives it.
  struct Turn {
    Library& library;
    const std::string& slug;
    ~Turn() {
      {
        std::lock_guard lock(library.installs_mutex_);
        library.installing_.erase(slug);
      }
      library.install_ended_.notify_all();
    }
  } turn{*this, slug};
  return install_now(slug, client, watch);
}

ActionResult Library::install_now(const std::string& slug, net::OriginClient& client, const ActionWatch& watch) {
  const std::string url = host_ + "/api/launcher/manifest/" + slug;
  // The cancel token is attached only for the manifest request.
  client.set_cancel(watch.cancel);
  net::OriginReply reply = client.get_json(url);
  client.set_cancel(nullptr);
  if (watch.cancel != nullptr && watch.cancel->cancelled()) return cancelled();
  if (!reply.ok || !reply.json) {
    return failed("could not read " + slug + "'s manifest — " + net::error_text(reply) + "\n\n" + url);
  }
  auto manifest = depot::parse_manifest(*reply.json);
  if (!manifest) return failed("could not read " + slug + "'s manifest — " + manifest.error() + "\n\n" + url);
  depot::resolve_links(*manifest, host_);
  remember_servers(slug, manifest->servers_url);

  // What the command line's installs learned about files on disk serves here too.
  std::optional<depot::StatCache> cache;
  // Without a state directory, no stat cache is used.
  if (!state_dir_.empty()) cache.emplace(depot::stat_cache_path(state_dir_));
  depot::TitleInstallOptions options;
  options.platform = platform_;
  options.install_root = root_;
  options.allow_insecure = allow_insecure_;
  options.stat_cache = cache ? &*cache : nullptr;
  options.cancel = watch.cancel;
  // Progress goes to a quiet sink when the caller watches none.
  depot::InstallSink quiet;
  auto result = depot::install_title(*manifest, options, client, watch.install ? *watch.install : quiet);
  // The cache is saved whether or not the install succeeded.
  if (cache) cache->save();
  if (!result) {
    // A failure after cancellation is reported as cancelled, not as a refusal.
    if (watch.cancel != nullptr && watch.cancel->cancelled()) return cancelled();
    return failed("refusing to install — " + result.error());
  }
  switch (result->end) {
    case depot::TitleInstall::End::unpublished:
      return failed(slug + " publishes no build for " + platform_ +
                    " yet.\n\nThis is a normal state, not a fault — the row says so and the button stays off "
                    "until a depot is published.");
    case depot::TitleInstall::End::unknown:
      return failed("refusing to install — " + result->check.reason());
    case depot::TitleInstall::End::current:
    // Both current and planned report the title as up to date.
    case depot::TitleInstall::End::planned:
      return done(slug + " is already up to date.");
    case depot::TitleInstall::End::installed:
      break;
  }
  const depot::Depot& published = *result->check.depot;
  const std::string summary = depot::fetch_summary(result->plan);
  std::string note;
  if (result->check.replaced_root) {
    note = "\n\nnote: this build names its files on " + depot::scheme_and_host(*result->check.replaced_root) +
           ", which is retired. They were downloaded from " + depot::scheme_and_host(published.root) +
           " instead, and every file was still checked against the sha256 in the notarized depot.";
  }
  // Other builds are pruned only after a successful install, and the directory just installed is
  // kept.
  const std::string pruned = prune_others(root_, slug, result->installed->filename().string());
  return done(slug + " " + published.build + " is installed.\n\n" + summary + "\n\ndepot digest\n" +
              result->depot_digest + note + pruned + "\n\nIt is in Games, and Play now starts it.");
}

void Library::remember_servers(const std::string& slug, std::optional<std::string> servers_url) {
  std::lock_guard lock(servers_mutex_);
  // A missing URL is stored as empty, which `play` treats as none known.
  servers_[slug] = servers_url.value_or("");
}

void Library::refresh_manifest(std::string_view slug_view, net::OriginClient& client) {
  const std::string slug(slug_view);
  net::OriginReply reply = client.get_json(host_ + "/api/launcher/manifest/" + slug);
  // Any failure returns quietly and leaves the known servers URL as it was.
  if (!reply.ok || !reply.json) return;
  auto manifest = depot::parse_manifest(*reply.json);
  if (!manifest) return;
  depot::resolve_links(*manifest, host_);
  remember_servers(slug, manifest->servers_url);
}

ActionResult Library::play(std::string_view slug_view, pid_t* pid_out) {
  const std::string slug(slug_view);
  // The newest installed build of the slug is the one launched.
  auto build = depot::newest_build(depot::scan_installs(root_), slug);
  if (!build) return failed(slug + " is not installed — install it from the Store.");
  // Without a manifest read the game still starts; it only misses its shard list.
  depot::PlaceholderValues values;
  {
    std::lock_guard lock(servers_mutex_);
    // The servers placeholder is filled only when a non-empty URL is known for the slug.
    if (auto known = servers_.find(slug); known != servers_.end() && !known->second.empty()) {
      values["servers"] = known->second;
    }
  }
  auto spec = depot::prepare_launch(*build, values);
  if (!spec) return failed(spec.error());
  auto pid = depot::start_process(*spec);
  if (!pid) return failed("could not start " + spec->program.string() + ": " + pid.error());
  // `pid_out` is optional; passing null skips it.
  if (pid_out != nullptr) *pid_out = *pid;
  return done(slug + " started (pid " + std::to_string(*pid) + ").");
}

ActionResult Library::verify(std::string_view slug, std::string_view build, const ActionWatch& watch) {
  const std::string name = std::string(slug) + " " + std::string(build);
  // Only the first installed build matching both slug and build is checked.
  for (const depot::InstalledBuild& b : depot::scan_installs(root_)) {
    if (b.slug != slug || b.build != build) continue;
    depot::VerifyReport report = depot::verify_build(b, nullptr, {watch.verified_file, watch.cancel});
    if (report.cancelled) return cancelled();
    if (report.passed()) {
      return done(name + " verified.\n\n" + report.summary() + "\n\ndepot digest\n" + b.depot_digest +
                  "\n\nThat digest is the number to look up on chain — it is what the \nnotary event names.");
    }
    std::string problems;
    if (report.receipt_error) problems += *report.receipt_error;
    // Problems are listed one per line: the receipt error first, then missing files, then changed
    // files.
    for (const std::string& p : report.missing) problems += (problems.empty() ? "" : "\n") + ("missing: " + p);
    for (const std::string& p : report.changed) problems += (problems.empty() ? "" : "\n") + ("changed: " + p);
    return failed(name + " does NOT match its depot.\n\n" + report.summary() + "\n\n" + problems +
                  "\n\nRe-installing replaces every file the depot names.");
  }
  return failed(name + " is not installed any more.");
}

std::string Library::page_url(std::string_view slug) const {
  // The slug is escaped as a URL component, so it cannot break the query.
  return host_ + "/game.html?slug=" + net::url_component(slug);
}

}  // namespace vey::ui
