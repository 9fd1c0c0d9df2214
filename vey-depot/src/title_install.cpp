/*
 * Runs one title install: it checks the manifest's published build against the builds on disk,
 * reports the check and the reuse plan to the sink, and unless the check or a dry run ends it
 * there, installs the build while reporting byte progress and each finished file. The cancel token
 * is set on the client for the whole call and tested between steps; a guard clears it from the
 * client on every return. RateMeter turns the byte counts into a rate and time left, which
 * progress_text renders as one line.
 */
#include "vey/depot/title_install.h"

#include <chrono>
#include <cstdio>

#include "vey/depot/sizes.h"

namespace vey::depot {

namespace {

// A null token is never cancelled.
bool raised(const CancelToken* token) {
  return token != nullptr && token->cancelled();
}

// Turns the install's byte counts into rate and time left, measured from the first call.
class RateMeter {
 public:
  // The rate is the average since the meter was made, and none is given before half a second has
  // passed or before any byte arrives. Example: 50 MB done of 200 MB after 10 s gives 5 MB/s and
  // 30 s left. min(done, total) gives zero time left, not a wrapped-around number, if done exceeds
  // total.
  TransferProgress measure(std::uint64_t done, std::uint64_t total) {
    const auto now = Clock::now();
    TransferProgress p{done, total, {}, {}};
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds >= 0.5 && done > 0) {
      const double rate = static_cast<double>(done) / seconds;
      p.rate = static_cast<std::uint64_t>(rate);
      p.seconds_left = static_cast<std::uint64_t>(static_cast<double>(total - std::min(done, total)) / rate);
    }
    return p;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

// Time left appears only with a rate: 125 seconds prints as "2:05 left".
std::string progress_text(const TransferProgress& progress) {
  std::string line = format_size(progress.done) + " of " + format_size(progress.total);
  if (progress.rate) {
    line += "  " + format_size(*progress.rate) + "/s";
    const auto left = static_cast<long long>(progress.seconds_left.value_or(0));
    char eta[32];
    std::snprintf(eta, sizeof eta, "  %lld:%02lld left", left / 60, left % 60);
    line += eta;
  }
  return line;
}

Result<TitleInstall> install_title(const Manifest& manifest, const TitleInstallOptions& options,
                                   net::OriginClient& client, InstallSink& sink) {
  // Clears the client's token on every return, failures included, so a later use of the client is
  // not cancelled by this install's token.
  struct CancelTransfers {
    net::OriginClient& client;
    ~CancelTransfers() { client.set_cancel(nullptr); }
  } cancel_transfers{client};
  client.set_cancel(options.cancel);

  TitleInstall out;
  out.check = check_update(manifest, options.platform, options.install_root, options.allow_insecure, client,
                           retired_depot_hosts(), options.stat_cache);
  // A cancel during the check is reported as a failure, not as the check's result.
  if (raised(options.cancel)) return fail(kCancelledText);
  sink.checked(out.check);
  if (out.check.is<UpdateCheck::Unpublished>()) {
    out.end = TitleInstall::End::unpublished;
    return out;
  }
  if (out.check.is<UpdateCheck::Unknown>()) {
    out.end = TitleInstall::End::unknown;
    return out;
  }
  // Nothing is published to install again when the title is current only because no build for
  // this machine is published.
  if (out.check.is<UpdateCheck::Current>() && (!options.reinstall_current || !out.check.depot)) {
    out.end = TitleInstall::End::current;
    return out;
  }
  const Depot& published = *out.check.depot;

  // Without reuse the plan fetches the whole depot and has no sources.
  out.plan.fetch_bytes = published.total_bytes;
  if (options.reuse) {
    // The check has just hashed every candidate for its own summary; hash them again only when
    // it made no plan.
    out.plan =
        out.check.plan ? std::move(*out.check.plan) : plan_reuse(published, options.install_root, options.stat_cache);
    // Cleared so the returned check does not keep a moved-from plan.
    out.check.plan.reset();
  }
  sink.planned(out.check, out.plan);
  if (options.dry_run) {
    out.end = TitleInstall::End::planned;
    return out;
  }
  if (raised(options.cancel)) return fail(kCancelledText);

  RateMeter meter;
  InstallOptions install;
  install.parallel = options.parallel;
  install.stat_cache = options.stat_cache;
  install.cancel = options.cancel;
  // Captures the meter and the sink by reference; both outlive install_build.
  install.on_bytes = [&](std::uint64_t done, std::uint64_t total) { sink.bytes(meter.measure(done, total)); };
  auto placed = install_build(
      published, options.install_root, client, out.plan, [&sink](const FileDone& done) { sink.file_done(done); },
      install);
  if (!placed) return fail(placed.error());
  out.installed = std::move(*placed);
  // Empty when the depot's digest could not be computed.
  out.depot_digest = published.digest ? *published.digest : "";
  out.end = TitleInstall::End::installed;
  return out;
}

}  // namespace vey::depot
