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
#include "vey/depot/title_install.h"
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
  explicit LiveLine(std::ostream& out) : out_(out) {}

  void update(const depot::TransferProgress& progress) {
    auto now = Clock::now();
    if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    out_ << "\r\033[K  " << depot::progress_text(progress);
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
  Clock::time_point drawn_{};
  bool shown_ = false;
};

// Prints what the install reports: the state, the plan, each finished file and the live line.
class Printer : public depot::InstallSink {
 public:
  Printer(Context& ctx, const depot::Manifest& manifest) : ctx_(ctx), manifest_(manifest), live_(ctx.out) {}

  void checked(const depot::UpdateCheck& check) override {
    ctx_.out << sanitize_line(manifest_.name) << " — " << sanitize_line(depot::state_text(check)) << '\n';
  }
  void planned(const depot::UpdateCheck& check, const depot::ReusePlan& plan) override {
    const depot::Depot& published = *check.depot;
    ctx_.out << "build " << sanitize_line(published.build) << " — " << depot::fetch_summary(plan) << '\n';
    if (check.replaced_root) {
      ctx_.out << "note: this build names its files on " << sanitize_line(depot::scheme_and_host(*check.replaced_root))
               << ", which is retired and answers 410.\n"
               << "      downloading from " << sanitize_line(depot::scheme_and_host(published.root))
               << " instead — every file is still checked against\n"
               << "      the sha256 in the notarized depot.\n";
    }
    ctx_.out.flush();
  }
  void file_done(const depot::FileDone& done) override {
    live_.erase();
    ctx_.out << progress_line(done) << '\n';
    ctx_.out.flush();
  }
  void bytes(const depot::TransferProgress& progress) override {
    if (ctx_.stdout_is_terminal) live_.update(progress);
  }
  void erase() { live_.erase(); }

 private:
  Context& ctx_;
  const depot::Manifest& manifest_;
  LiveLine live_;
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

  depot::TitleInstallOptions options;
  options.platform = ctx.settings.platform;
  options.install_root = ctx.settings.install_root;
  options.allow_insecure = ctx.settings.allow_insecure;
  options.reinstall_current = !update;
  options.reuse = !ctx.has("--no-reuse");
  options.dry_run = ctx.has("--dry-run");
  options.parallel = *parallel;
  options.stat_cache = &cache;
  Printer printer(ctx, *manifest);
  auto result = depot::install_title(*manifest, options, ctx.client(), printer);
  printer.erase();
  if (!result) return fail(result.error());
  if (result->end == depot::TitleInstall::End::unknown) return fail("refusing to install: " + result->check.reason());
  if (result->end != depot::TitleInstall::End::installed) return Exit::ok;
  ctx.out << "installed to " << sanitize_line(result->installed->string()) << '\n';
  ctx.out << "depot digest " << result->depot_digest << '\n';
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
