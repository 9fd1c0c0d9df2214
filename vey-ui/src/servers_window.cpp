// The Servers window: the shards the fixed title lists, with Join and Invite on each row.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>

#include "vey/depot/launch.h"
#include "vey/depot/process.h"
#include "vey/depot/receipt.h"
#include "vey/ui/kit.h"
#include "vey/ui/windows.h"
#include "widget_list.h"

namespace vey::ui {

namespace {
constexpr int kWidth = 640;
}  // namespace

// The window starts empty; build fills it once load's job finishes.
ServersWindow::ServersWindow(App& app) : app_(app) {
  window_ = new Fl_Double_Window(160, 160, kWidth, 228);
  window_->end();
  window_->copy_label("vey — servers");
  window_->color(kBackground);
}

ServersWindow::~ServersWindow() {
  delete window_;
}

void ServersWindow::load() {
  // One load at a time: presses of Refresh while a job is outstanding are ignored until the result
  // arrives.
  if (loading_) return;
  loading_ = true;
  // While reading, the window is laid out with frame at a 120-pixel list height.
  show_reading(
      window_, refresh_, [this] { frame(120); }, 580);
  app_.workers.run<ServersOutcome>(
      [host = app_.host](net::OriginClient& client, const CancelToken&) {
        // The shard list and the shards share the job's client: it is used by this thread alone.
        return load_servers(host, kServersSlug, client, client);
      },
      [this](ServersOutcome outcome) {
        // loading_ is cleared before build, so the Refresh button that build creates through frame
        // is not shown as busy.
        loading_ = false;
        if (outcome.kind == ServersOutcomeKind::list) {
          app_.say(std::to_string(outcome.shards.size()) + " shard(s) listed for " + std::string(kServersSlug));
          // Only a successfully read list is remembered, together with its URL.
          app_.library.remember_servers(std::string(kServersSlug), outcome.url);
        }
        build(outcome);
      });
}

// The heading and the Refresh button.
void ServersWindow::frame(int list_height) {
  // The list starts at y = 40, and the two notes sit at h + 50 and h + 68, so 108 pixels leaves
  // room below them.
  window_->size(kWidth, list_height + 108);
  plain_label(16, 12, 400, 20, "servers", kHeading, 16);
  refresh_ = refresh_button(kWidth, "read the shard list and every shard again", loading_, [this] { load(); });
}

void ServersWindow::build(const ServersOutcome& outcome) {
  const std::string slug(kServersSlug);
  const int h = servers_list_height(outcome);
  clear_window(window_);
  // Bumped with each rebuild so launch callbacks from earlier rows can tell their button is gone.
  ++generation_;
  window_->begin();
  frame(h);
  Fl_Scroll* list = make_list(16, 40, kWidth - 32, h);
  switch (outcome.kind) {
    case ServersOutcomeKind::no_list:
      plain_label(28, 56, 580, 18, slug + " publishes no shard list", kSecondary, 13);
      plain_label(28, 80, 580, 16, "this window fills itself the moment a title sets `servers.url`", kMuted, 11);
      plain_label(28, 100, 580, 16, "in its manifest — the list is the game's to serve, not ours to invent", kMuted,
                  11);
      break;
    case ServersOutcomeKind::failure:
      plain_label(28, 56, 580, 18, outcome.answered ? "the shard list did not read" : "could not reach the shard list",
                  kWarning, 13);
      data_label(28, 80, 580, 16, outcome.url, kMuted, 11);
      data_label(28, 100, 580, 16, outcome.error, kSecondary, 11);
      plain_label(28, 124, 580, 16, "this is not `no shards up` — nobody knows what is up right now", kMuted, 11);
      break;
    case ServersOutcomeKind::list:
      if (outcome.shards.empty()) {
        plain_label(28, 56, 580, 18, slug + " lists no shards up", kSecondary, 13);
        plain_label(28, 80, 580, 16, "the list is up and says nobody is running one — a real answer,", kMuted, 11);
        plain_label(28, 100, 580, 16, "not a failure to read it", kMuted, 11);
        data_label(28, 124, 580, 16, outcome.url, kMuted, 11);
      }
      for (std::size_t i = 0; i < outcome.shards.size(); ++i) {
        // Rows are 46 pixels apart, matching the per-shard height used by servers_list_height.
        add_row(outcome.shards[i], outcome.url, 52 + static_cast<int>(i) * 46);
      }
      break;
  }
  list->end();
  plain_label(16, h + 50, 600, 16, "joining passes the address into the game's launch args as {server}", kMuted, 11);
  plain_label(16, h + 68, 600, 16, "counts are polled from each shard — the launcher does not proxy, cache or rank",
              kMuted, 11);
  window_->end();
  make_list_resizable(window_, list, 200);
  window_->redraw();
}

void ServersWindow::add_row(const depot::Shard& shard, const std::string& list_url, int y) {
  // A full shard gets an inactive "Full" button with no press handler.
  const bool full = shard.full();
  data_label(28, y, 250, 18, shard.name, kValue, 13);
  plain_label(286, y, 70, 18, players_text(shard), full ? kWarning : kSecondary, 12);
  data_label(28, y + 18, 250, 14, shard.addr, kMuted, 10);
  if (shard.map) data_label(286, y + 18, 140, 14, *shard.map, kMuted, 10);

  Fl_Button* join =
      make_button(438, y + 2, 74, 26, full ? "Full" : "Join", full ? ButtonStyle::inactive : ButtonStyle::plain);
  join->tooltip("start the installed build against this address");
  if (!full) {
    // The address and list URL are copied into the handler, since the shard and outcome are gone
    // by the time it is pressed.
    const std::string address = shard.addr;
    on_press(join, [this, join, address, list_url] {
      const std::string slug(kServersSlug);
      // Installs are scanned at press time, so a build installed after the list was drawn is still
      // found.
      auto build = depot::newest_build(depot::scan_installs(app_.install_root), slug);
      if (!build) {
        relabel(join, "Not installed");
        style_button(join, ButtonStyle::inactive);
        return;
      }
      // The launch args receive the shard as {server} and the list URL as {servers}.
      depot::PlaceholderValues values{{"server", address}, {"servers", list_url}};
      // Folds a failed preparation and a failed start into one result.
      Result<pid_t> pid = [&]() -> Result<pid_t> {
        auto spec = depot::prepare_launch(*build, values);
        if (!spec) return fail(spec.error());
        return depot::start_process(*spec);
      }();
      if (!pid) {
        app_.say("could not join " + slug + ": " + pid.error());
        relabel(join, "Failed");
        style_button(join, ButtonStyle::inactive);
        return;
      }
      app_.say("joined " + slug + " (pid " + std::to_string(*pid) + ")");
      // Counted per launch, so several running copies of the title are tracked; the reap handler
      // below decrements the count and erases it at zero.
      ++app_.running[slug];
      app_.tell_activity(slug);
      relabel(join, "Running");
      // The button is found again only if no rebuild has replaced it since.
      const unsigned generation = generation_;
      // The reap notice is posted back through the workers' poster rather than acting directly.
      depot::reap_when_done(*pid, [post = app_.workers.poster(), this, join, generation, slug](auto) {
        post([this, join, generation, slug] {
          if (auto it = app_.running.find(slug); it != app_.running.end() && --it->second <= 0) {
            app_.running.erase(it);
          }
          app_.tell_activity(slug);
          // Relabels only when no rebuild has destroyed the button since the launch.
          if (generation == generation_) relabel(join, "Join");
        });
      });
    });
  }

  Fl_Button* invite = make_button(520, y + 2, 74, 26, "Invite");
  invite->tooltip("copy this shard's vey:// link to the clipboard");
  // Without a valid link, the Invite button is shown inactive and does nothing.
  if (std::optional<std::string> link = row_join_link(kServersSlug, shard.addr)) {
    on_press(invite, [invite, text = *link] { copy_to_clipboard(text, invite); });
  } else {
    style_button(invite, ButtonStyle::inactive);
  }
}

}  // namespace vey::ui
