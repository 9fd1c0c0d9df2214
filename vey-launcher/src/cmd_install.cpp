// `vey install <title>` and `vey update <title>`: compare what is published with what is on disk,
// plan which files can be copied instead of downloaded, and install the build.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/install.h"
#include "vey/depot/manifest.h"
#include "vey/depot/sizes.h"
#include "vey/depot/stat_cache.h"
#include "vey/depot/update.h"
#include "vey/net/origin_client.h"

namespace vey::launcher {
namespace {

std::string progress_line(const depot::FileDone& d) {
  std::uint64_t pct = d.total_bytes == 0 ? 100 : d.done_bytes * 100 / d.total_bytes;
  char head[64];
  std::snprintf(head, sizeof head, "  [%4zu/%zu] %3llu%%  ", d.done, d.count, static_cast<unsigned long long>(pct));
  return head + sanitize_line(d.path) + (d.reused ? "  (on disk)" : "");
}

constexpr std::string_view kParallelVariable = "VEY_PARALLEL_DOWNLOADS";
constexpr std::size_t kMaxParallel = 64;

// Downloads at once: the environment's number, else the default.
Result<std::size_t> parallel_downloads(const Environment& env) {
  auto text = env.get_non_empty(std::string(kParallelVariable));
  if (!text) return net::kDefaultParallelTransfers;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size() || n == 0 || n > kMaxParallel) {
    std::string message(kParallelVariable);
    message += " must be a whole number from 1 to " + std::to_string(kMaxParallel);
    message += ", not \"" + sanitize_line(*text) + "\"";
    return fail(message);
  }
  return n;
}

// The line below the finished files on a terminal: bytes done of all, rate and time left,
// redrawn in place at most ten times a second and erased before anything else is printed.
class LiveLine {
 public:
  explicit LiveLine(std::ostream& out) : out_(out), start_(Clock::now()) {}

  void update(std::uint64_t done, std::uint64_t total) {
    auto now = Clock::now();
    if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = "  " + depot::format_size(done) + " of " + depot::format_size(total);
    if (seconds >= 0.5 && done > 0) {
      const double rate = static_cast<double>(done) / seconds;
      line += "  " + depot::format_size(static_cast<std::uint64_t>(rate)) + "/s";
      const auto left = static_cast<long long>(static_cast<double>(total - std::min(done, total)) / rate);
      char eta[32];
      std::snprintf(eta, sizeof eta, "  %lld:%02lld left", left / 60, left % 60);
      line += eta;
    }
    out_ << "\r\033[K" << line;
    out_.flush();
    shown_ = true;
  }
  void erase() {
    if (!shown_) return;
    out_ << "\r\033[K";
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  bool shown_ = false;
};

Outcome install_or_update(Context& ctx, bool update) {
  auto manifest = ctx.title_manifest();
  if (!manifest) return fail(manifest.error());

  auto parallel = parallel_downloads(ctx.env);
  if (!parallel) return fail(parallel.error());
  // What earlier installs and checks learned about files on disk; saved whatever happens next.
  depot::StatCache cache(depot::stat_cache_path(ctx.settings.state_dir));
  struct SaveCache {
    depot::StatCache& cache;
    ~SaveCache() { cache.save(); }
  } save_cache{cache};
  depot::UpdateCheck check =
      depot::check_update(*manifest, ctx.settings.platform, ctx.settings.install_root, ctx.settings.allow_insecure,
                          ctx.client(), depot::retired_depot_hosts(), &cache);
  ctx.out << sanitize_line(manifest->name) << " — " << sanitize_line(depot::state_text(check)) << '\n';
  if (check.is<depot::UpdateCheck::Unpublished>()) return Exit::ok;
  if (const auto* unknown = check.as<depot::UpdateCheck::Unknown>()) {
    return fail("refusing to install: " + unknown->reason);
  }
  // Nothing is published to install again when the title is current only because no build for
  // this machine is published.
  if (check.is<depot::UpdateCheck::Current>() && (update || !check.depot)) return Exit::ok;
  const depot::Depot& published = *check.depot;

  depot::ReusePlan plan;
  plan.fetch_bytes = published.total_bytes;
  if (!ctx.has("--no-reuse")) {
    // The check has just hashed every candidate for its own summary; hash them again only when
    // it made no plan.
    plan = check.plan ? std::move(*check.plan) : depot::plan_reuse(published, ctx.settings.install_root, &cache);
  }
  ctx.out << "build " << sanitize_line(published.build) << " — " << depot::fetch_summary(plan) << '\n';
  if (check.replaced_root) {
    ctx.out << "note: this build names its files on " << sanitize_line(depot::scheme_and_host(*check.replaced_root))
            << ", which is retired and answers 410.\n"
            << "      downloading from " << sanitize_line(depot::scheme_and_host(published.root))
            << " instead — every file is still checked against\n"
            << "      the sha256 in the notarized depot.\n";
  }
  if (ctx.has("--dry-run")) return Exit::ok;
  ctx.out.flush();

  LiveLine live(ctx.out);
  depot::InstallOptions options;
  options.parallel = *parallel;
  options.stat_cache = &cache;
  if (ctx.stdout_is_terminal) {
    options.on_bytes = [&live](std::uint64_t done, std::uint64_t total) { live.update(done, total); };
  }
  auto installed = depot::install_build(
      published, ctx.settings.install_root, ctx.client(), plan,
      [&ctx, &live](const depot::FileDone& done) {
        live.erase();
        ctx.out << progress_line(done) << '\n';
        ctx.out.flush();
      },
      options);
  live.erase();
  if (!installed) return fail(installed.error());
  auto digest = depot::depot_digest(published.document);
  ctx.out << "installed to " << sanitize_line(installed->string()) << '\n';
  ctx.out << "depot digest " << (digest ? *digest : "") << '\n';
  return Exit::ok;
}

}  // namespace

Outcome run_install(Context& ctx) {
  return install_or_update(ctx, false);
}
Outcome run_update(Context& ctx) {
  return install_or_update(ctx, true);
}

}  // namespace vey::launcher
