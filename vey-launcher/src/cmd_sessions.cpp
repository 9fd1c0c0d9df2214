// vey sessions: measured playtime per title, plays that were not measured, and what still runs.
#include <ctime>
#include <map>
#include <ostream>

#include "commands.h"
#include "vey/core/clock.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/process.h"
#include "vey/depot/session.h"

namespace vey::launcher {
namespace {

// Per-slug totals: summed seconds of measured sessions, plus how many sessions were measured and
// how many ran detached.
struct Tally {
  std::int64_t seconds = 0;
  std::size_t measured = 0;
  std::size_t detached = 0;
};

}  // namespace

// Prints playtime per slug, then slugs with only unmeasured plays, then sessions still running.
// Session states other than measured and detached are left out of the totals.
Outcome run_sessions(Context& ctx) {
  const auto sessions = depot::load_sessions(ctx.settings.state_dir);
  if (sessions.empty()) {
    ctx.out << "nothing played yet\n";
    return Exit::ok;
  }

  std::map<std::string, Tally> by_slug;  // slug order
  for (const depot::Session& s : sessions) {
    if (s.state == depot::SessionState::measured) {
      // Both the sum and the count go through by_slug's operator[], which creates a zeroed Tally
      // the first time a slug appears.
      by_slug[s.slug].seconds = depot::add_seconds(by_slug[s.slug].seconds, s.seconds);
      by_slug[s.slug].measured += 1;
    } else if (s.state == depot::SessionState::detached) {
      by_slug[s.slug].detached += 1;
    }
  }

  ctx.out << "── played ──\n";
  for (const auto& [slug, t] : by_slug) {
    if (t.measured == 0) continue;
    ctx.out << pad_right(sanitize_line(slug), 16) << ' ' << pad_left(depot::format_duration(t.seconds), 10);
    if (t.detached > 0) ctx.out << "   (+" << t.detached << " not measured)";
    ctx.out << '\n';
  }
  // A second pass lists the slugs with detached plays but no measured one, after all measured
  // slugs and with a dash for time. A slug with neither kind appears in neither list.
  for (const auto& [slug, t] : by_slug) {
    if (t.measured > 0 || t.detached == 0) continue;
    ctx.out << pad_right(sanitize_line(slug), 16) << ' ' << pad_left("—", 10) << "   (" << t.detached
            << " not measured)\n";
  }

  const auto now = unix_now();
  bool heading = false;
  for (const depot::Session& s : sessions) {
    // A running session is shown only while a process with its recorded pid still exists. The
    // heading is printed once, before the first such session, and not at all if there is none.
    if (s.state != depot::SessionState::running || !depot::process_exists(s.pid)) continue;
    if (!heading) {
      ctx.out << "\n── running ──\n";
      heading = true;
    }
    ctx.out << pad_right(sanitize_line(s.slug), 16) << ' ' << sanitize_line(s.build) << " for "
            << depot::format_duration(depot::seconds_between(s.started_at, now)) << '\n';
  }
  return Exit::ok;
}

}  // namespace vey::launcher
