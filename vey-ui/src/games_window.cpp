// The Games window: what is installed, and whether the origin publishes something newer.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>

#include "vey/ui/kit.h"
#include "vey/ui/picture.h"
#include "vey/ui/title_actions.h"
#include "vey/ui/windows.h"
#include "widget_list.h"

namespace vey::ui {

namespace {
// Fixed window width: `build` and `make_list_resizable` pin both ends of the width range to it, so
// only the height can change.
constexpr int kWidth = 660;
// Each row's height. Row i starts at 44 + i × 52 inside the list, so the third row (i = 2) starts
// at 148.
constexpr int kRowHeight = 52;
}  // namespace

// The window starts empty and unshown, and its contents come from `load()` and `build()`. Both
// registrations capture `this`: each activity change restyles only the matching rows, and each
// installs change rereads the whole list.
GamesWindow::GamesWindow(App& app) : app_(app) {
  window_ = new Fl_Double_Window(120, 120, kWidth, 260);
  window_->end();
  window_->copy_label("vey — games");
  window_->color(kBackground);
  app_.activity_changed.push_back([this](const std::string& slug) { activity_changed(slug); });
  app_.installs_changed.push_back([this] { load(); });
}

GamesWindow::~GamesWindow() {
  delete window_;
}

void GamesWindow::load() {
  // When `begin()` refuses, this call does nothing. The finish handler below asks `end()` whether
  // to run `load()` once more.
  if (!reads_.begin()) return;
  show_reading(
      window_, refresh_, [] { heading("my games"); }, 580);
  App& app = app_;
  // Host, platform and install root are copied into the worker lambda, which returns the
  // origin-checked rows to the second lambda. Before that, the disk-only list goes through the
  // poster.
  app_.workers.run<std::vector<GamesRow>>(
      [this, post = app.workers.poster(), host = app.host, platform = app.platform, root = app.install_root](
          net::OriginClient& client, const CancelToken&) {
        // What is on disk shows at once, so Play never waits for the origin.
        post([this, rows = installed_games(root)] {
          // The disk-only rows are built only while `running()` holds, so a list posted late
          // cannot replace the checked one built by the finish handler.
          if (reads_.running()) build(rows);
        });
        return load_games(host, platform, root, client);
      },
      [this](std::vector<GamesRow> rows) {
        // `end()` is called before `build()` because `build` passes `reads_.running()` to
        // `refresh_button`, and that value decides whether the new Refresh button shows Reading….
        const bool again = reads_.end();
        for (const GamesRow& row : rows) {
          // A row the origin was not asked about and with no servers URL is skipped.
          // `remember_servers` stores a missing URL as empty, which would blank one learned
          // earlier.
          if (row.status != GameStatus::not_checked || row.servers_url) {
            app_.library.remember_servers(row.slug, row.servers_url);
          }
        }
        app_.say(std::to_string(rows.size()) + " install(s) under " + app_.install_root.string());
        build(rows);
        // The second pass finds `refresh_` already built, so `show_reading` only relabels the
        // button.
        if (again) load();
      });
}

void GamesWindow::build(const std::vector<GamesRow>& rows) {
  // `rows_` is refilled before any `add_row` call, because each Row keeps pointers to the widgets
  // made for it and `show_state` reaches them through `rows_`.
  clear_window(window_);
  rows_.clear();
  for (const GamesRow& row : rows) rows_.push_back(Row{row});
  const int h = games_list_height(rows.size());
  window_->size_range(kWidth, 1, kWidth, 0);
  window_->size(kWidth, h + 80);
  window_->begin();
  heading("my games");
  refresh_ = refresh_button(kWidth, "re-read what is installed, and ask the origin what is published", reads_.running(),
                            [this] { load(); });

  Fl_Scroll* list = make_list(16, 40, kWidth - 32, h);
  if (rows.empty()) {
    plain_label(28, 56, 580, 18, "nothing installed yet", kSecondary, 13);
    plain_label(28, 80, 580, 16, "install one from the Store — it appears here with a Play button", kMuted, 11);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    add_row(rows_[i], 44 + static_cast<int>(i) * kRowHeight, i % 2 == 1);
  }
  list->end();
  // This line sits 10 pixels under the list, which ends at 40 + h, and inside the window height of
  // h + 80.
  plain_label(16, h + 50, 600, 16, "verify re-hashes every file the depot names, then checks the digest", kMuted, 11);
  window_->end();
  make_list_resizable(window_, list, 180);
  window_->redraw();
}

void GamesWindow::add_row(Row& row, int top, bool band) {
  if (band) {
    // The band is 611 pixels wide: 660 − 32 for the list margins, − 4, − 13. The 13 is the list's
    // scrollbar width from `make_list`.
    auto* stripe = new Fl_Box(18, top, kWidth - 32 - 4 - 13, kRowHeight);
    stripe->box(FL_FLAT_BOX);
    stripe->color(kBand);
  }
  if (row.data.icon) {
    // An icon that is missing or fails to decode just leaves the space empty.
    if (std::unique_ptr<Fl_RGB_Image> picture = icon_picture(*row.data.icon, 28, 28)) {
      new PictureBox(28, top + 12, 28, 28, std::move(picture));
    }
  }
  data_label(66, top + 6, 380, 18, row.data.name, kValue, 13);
  // `row.line`, `row.main` and `row.verify` are kept so `show_state` can change them later without
  // a rebuild.
  row.line = data_label(66, top + 26, 380, 16, size_status_line(row.data), kSecondary, 11);
  row.main = make_button(458, top + 12, 74, 28, "Play");
  row.verify = make_button(540, top + 12, 74, 28, "Verify");
  row.verify->tooltip("re-hash every file the depot names and check the digest");

  // These are copies, so the button actions do not depend on the Row, whose vector `build()`
  // clears.
  const std::string slug = row.data.slug;
  const std::string build = row.data.build;
  // This is fixed when the row is made. A newly published update changes Play to Update only after
  // the next build.
  const bool update = row.data.status == GameStatus::update_published;
  // The order matters. An install in progress turns this press into Cancel, and any other activity
  // makes it do nothing. Otherwise Update starts an install and Play starts the game.
  on_press(row.main, [this, slug, update] {
    const TitleActivity* busy = app_.busy(slug);
    if (busy != nullptr && busy->kind == TitleActivity::Kind::installing) return cancel_activity(app_, slug);
    if (busy != nullptr) return;
    if (update) return start_install(app_, slug);
    // Started from a fresh callback, so the failure dialog cannot outlive this button.
    later([this, slug] { play_now(app_, slug); });
  });
  on_press(row.verify, [this, slug, build] {
    const TitleActivity* busy = app_.busy(slug);
    if (busy != nullptr && busy->kind == TitleActivity::Kind::verifying) return cancel_activity(app_, slug);
    if (busy != nullptr) return;
    start_verify(app_, slug, build);
  });
  show_state(row);
}

// The row as its title's activity has it: progress and Cancel while busy, "Running" while a game
// plays, else Play or Update with the status line.
void GamesWindow::show_state(Row& row) {
  const TitleActivity* busy = app_.busy(row.data.slug);
  const bool running = app_.running.contains(row.data.slug);
  const bool update = row.data.status == GameStatus::update_published;
  const bool installing = busy != nullptr && busy->kind == TitleActivity::Kind::installing;
  // Verifying counts for this row only when the busy build is this row's build.
  const bool verifying =
      busy != nullptr && busy->kind == TitleActivity::Kind::verifying && busy->build == row.data.build;

  std::string line = size_status_line(row.data);
  if (busy != nullptr) {
    // While busy, the status line gives way to progress. For example, an install with an update
    // published reads "updating — " plus the activity's text. A note is appended only when idle.
    line = (installing ? (update ? "updating — " : "installing — ") : "verifying — ") + busy->text;
  } else if (auto note = app_.notes.find(row.data.slug); note != app_.notes.end()) {
    line += " · " + note->second;
  }
  set_data_text(row.line, line);
  redraw_area(row.line);

  if (installing) {
    relabel(row.main, "Cancel");
    style_button(row.main, ButtonStyle::plain);
    row.main->tooltip("stop the download; what was fetched is kept for the next attempt");
  } else if (running) {
    relabel(row.main, "Running");
    style_button(row.main, ButtonStyle::inactive);
    row.main->tooltip("the game is running; this returns to Play when it exits");
  } else {
    relabel(row.main, update ? "Update" : "Play");
    const ButtonStyle style = row.data.status == GameStatus::not_checked ? ButtonStyle::warning : ButtonStyle::plain;
    // Another activity, such as a verify, greys out Play. A row never checked against the origin
    // gets the warning style.
    style_button(row.main, busy != nullptr ? ButtonStyle::inactive : style);
    row.main->tooltip(nullptr);
  }
  if (verifying) {
    relabel(row.verify, "Cancel");
    style_button(row.verify, ButtonStyle::plain);
  } else {
    relabel(row.verify, "Verify");
    style_button(row.verify, busy != nullptr ? ButtonStyle::inactive : ButtonStyle::plain);
  }
}

void GamesWindow::activity_changed(const std::string& slug) {
  // Every row with this slug is restyled, not just the first.
  for (Row& row : rows_) {
    if (row.data.slug == slug) show_state(row);
  }
}

}  // namespace vey::ui
