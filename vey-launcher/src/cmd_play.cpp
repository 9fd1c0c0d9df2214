// vey play <title>: start the newest installed build, watched or detached, and record it; with no
// build installed, open the title's browser page instead.
#include <ctime>
#include <ostream>

#include "commands.h"
#include "play_companion.h"
#include "vey/core/clock.h"
#include "vey/core/files.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/browser.h"
#include "vey/depot/launch.h"
#include "vey/depot/manifest.h"
#include "vey/depot/process.h"
#include "vey/depot/receipt.h"
#include "vey/depot/session.h"

namespace vey::launcher {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

Outcome open_browser_page(Context& ctx, const depot::Manifest& manifest) {
  auto build = depot::select_build(manifest.builds, ctx.settings.platform, "browser");
  if (!build || !build->url || build->url->empty()) {
    return fail(manifest.name + " has no published build to start");
  }
  auto url = depot::check_page_url(*build->url);
  if (!url) return fail(url.error());
  auto words = depot::browser_words(ctx.args.value("--browser"), *url);
  if (ctx.has("--dry-run")) {
    ctx.out << sanitize_line(joined(words)) << '\n';
    return Exit::ok;
  }
  ctx.out.flush();
  if (auto pid = depot::start_command(words); !pid) return fail("could not open a browser: " + pid.error());
  ctx.out << "opened " << sanitize_line(*url) << '\n';
  return Exit::ok;
}

// Stops the companion on every way out of a watched play, so its thread is always joined.
struct CompanionStop {
  std::unique_ptr<PlayCompanion> companion;
  void stop() {
    if (companion) companion->stop();
    companion.reset();
  }
  ~CompanionStop() { stop(); }
};

// The session of a game that has started and is held; a game whose session cannot be written
// is released to run unrecorded.
Result<depot::Session> record_start(Context& ctx, const depot::InstalledBuild& build, std::int64_t started_at,
                                    depot::SessionState state, depot::HeldProcess& held) {
  depot::Session session;
  session.slug = build.slug;
  session.build = build.build;
  session.started_at = started_at;
  session.state = state;
  session.pid = held.pid();
  if (auto saved = depot::append_session(ctx.settings.state_dir, session); !saved) {
    (void)held.release();  // the game still runs, unwatched
    return fail(saved.error());
  }
  return session;
}

Outcome play_watched(Context& ctx, const depot::InstalledBuild& build, const depot::LaunchSpec& spec,
                     std::int64_t started_at) {
  // Set before the game starts so a Ctrl-C meant for the game cannot end the launcher first.
  depot::TerminalSignalsDeferred signals;
  // Held until our line about it is out: the game shares our standard output.
  auto held = depot::start_held_process(spec);
  if (!held) return fail("could not start " + path_error(spec.program, held.error()));
  const pid_t pid = held->pid();

  auto running = record_start(ctx, build, started_at, depot::SessionState::running, *held);
  if (!running) return fail(running.error());
  ctx.out << "playing " << sanitize_line(build.slug) << " build " << sanitize_line(build.build) << " (pid " << pid
          << ")\n";
  ctx.out.flush();
  if (auto released = held->release(); !released) {
    return fail("could not start " + path_error(spec.program, released.error()));
  }

  // The game runs already: presence finds its relay beside it and never holds it back.
  CompanionStop companion{start_play_companion(ctx, build.slug)};
  auto status = depot::wait_for_exit(pid);
  // The playtime is the game's own, whatever stopping the companion takes.
  const std::int64_t ended_at = unix_now();
  companion.stop();
  if (!status) return fail("could not wait for " + path_error(spec.program, status.error()));

  std::optional<std::int64_t> exit_code;
  if (status->code) exit_code = *status->code;
  if (auto saved = depot::finish_session(ctx.settings.state_dir, *running, ended_at, exit_code); !saved) {
    return fail(saved.error());
  }
  ctx.out << "played " << depot::format_duration(ended_at - started_at) << '\n';
  return Exit::ok;
}

Outcome play_detached(Context& ctx, const depot::InstalledBuild& build, const depot::LaunchSpec& spec,
                      std::int64_t started_at) {
  auto held = depot::start_held_process(spec);
  if (!held) return fail("could not start " + path_error(spec.program, held.error()));
  const pid_t pid = held->pid();
  if (auto detached = record_start(ctx, build, started_at, depot::SessionState::detached, *held); !detached) {
    return fail(detached.error());
  }
  ctx.out << "started " << sanitize_line(build.slug) << " build " << sanitize_line(build.build) << " (pid " << pid
          << ", not watched — no playtime will be recorded)\n";
  ctx.out.flush();
  if (auto released = held->release(); !released) {
    return fail("could not start " + path_error(spec.program, released.error()));
  }
  return Exit::ok;
}

}  // namespace

Outcome run_play(Context& ctx) {
  auto manifest = ctx.title_manifest();
  if (!manifest) return fail(manifest.error());

  depot::PlaceholderValues values;
  if (manifest->servers_url) values["servers"] = *manifest->servers_url;
  for (const char* name : {"server", "wallet", "host"}) {
    if (auto v = ctx.args.value("--" + std::string(name))) values[name] = *v;
  }

  auto build = depot::newest_build(depot::scan_installs(ctx.settings.install_root), manifest->slug);
  if (!build) return open_browser_page(ctx, *manifest);

  auto spec = depot::prepare_launch(*build, values);
  if (!spec) return fail(spec.error());
  if (ctx.has("--dry-run")) {
    std::vector<std::string> words{spec->program.string()};
    words.insert(words.end(), spec->args.begin(), spec->args.end());
    ctx.out << sanitize_line(joined(words)) << '\n';
    return Exit::ok;
  }

  const std::int64_t started_at = unix_now();
  // The game shares our standard output; what we printed so far must come first.
  ctx.out.flush();
  if (ctx.has("--detach")) return play_detached(ctx, *build, *spec, started_at);
  return play_watched(ctx, *build, *spec, started_at);
}

}  // namespace vey::launcher
