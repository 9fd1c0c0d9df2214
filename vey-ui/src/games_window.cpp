// The Games window: what is installed, and whether the origin publishes something newer.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>

#include "vey/ui/kit.h"
#include "vey/ui/picture.h"
#include "vey/ui/windows.h"
#include "widget_list.h"

namespace vey::ui {

namespace {
constexpr int kWidth = 660;
constexpr int kRowHeight = 52;
}  // namespace

GamesWindow::GamesWindow(App& app) : app_(app) {
  window_ = new Fl_Double_Window(120, 120, kWidth, 260);
  window_->end();
  window_->copy_label("vey — games");
  window_->color(kBackground);
}

GamesWindow::~GamesWindow() {
  delete window_;
}

void GamesWindow::load(net::OriginClient& client) {
  std::vector<GamesRow> rows = load_games(app_.host, app_.platform, app_.install_root, client);
  app_.say(std::to_string(rows.size()) + " install(s) under " + app_.install_root.string());
  build(rows);
}

void GamesWindow::build(const std::vector<GamesRow>& rows) {
  clear_window(window_);
  const int h = games_list_height(rows.size());
  window_->size_range(kWidth, 1, kWidth, 0);
  window_->size(kWidth, h + 80);
  window_->begin();
  heading("my games");
  Fl_Button* refresh = make_button(kWidth - 16 - 90, 8, 90, 26, "Refresh");
  refresh->tooltip("re-read what is installed, and ask the origin what is published");
  on_press(refresh, [this, refresh] { defer(refresh, "Reading…", [this] { load(app_.client); }); });

  Fl_Scroll* list = make_list(16, 40, kWidth - 32, h);
  if (rows.empty()) {
    plain_label(28, 56, 580, 18, "nothing installed yet", kSecondary, 13);
    plain_label(28, 80, 580, 16, "install one from the Store — it appears here with a Play button", kMuted, 11);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    add_row(rows[i], 44 + static_cast<int>(i) * kRowHeight, i % 2 == 1);
  }
  list->end();
  plain_label(16, h + 50, 600, 16, "verify re-hashes every file the depot names, then checks the digest", kMuted, 11);
  window_->end();
  make_list_resizable(window_, list, 180);
  window_->redraw();
}

void GamesWindow::add_row(const GamesRow& row, int top, bool band) {
  if (band) {
    auto* stripe = new Fl_Box(18, top, kWidth - 32 - 4 - 13, kRowHeight);
    stripe->box(FL_FLAT_BOX);
    stripe->color(kBand);
  }
  if (row.icon) {
    if (std::unique_ptr<Fl_RGB_Image> picture = icon_picture(*row.icon, 28, 28)) {
      new PictureBox(28, top + 12, 28, 28, std::move(picture));
    }
  }
  data_label(66, top + 6, 380, 18, row.name, kValue, 13);
  data_label(66, top + 26, 380, 16, size_status_line(row), kSecondary, 11);

  const bool update = row.status == GameStatus::update_published;
  const ButtonStyle style = row.status == GameStatus::not_checked ? ButtonStyle::warning : ButtonStyle::plain;
  Fl_Button* play = make_button(458, top + 12, 74, 28, update ? "Update" : "Play", style);
  const std::string slug = row.slug;
  const std::string build = row.build;
  on_press(play, [this, play, slug, update] {
    play->deactivate();
    relabel(play, update ? "Updating…" : "Starting…");
    ActionResult result = update ? app_.library.install(slug) : app_.library.play(slug);
    if (!result.ok) {
      relabel(play, "Failed");
      play->activate();
      report(true, result.text);
      return;
    }
    if (!update) {
      relabel(play, "Running");
      play->activate();
      return;
    }
    relabel(play, "Play");
    play->activate();
    if (ask(result.text, "Play now")) {
      if (ActionResult started = app_.library.play(slug); !started.ok) report(true, started.text);
    }
  });

  Fl_Button* verify = make_button(540, top + 12, 74, 28, "Verify");
  verify->tooltip("re-hash every file the depot names and check the digest");
  on_press(verify, [this, verify, slug, build] {
    verify->deactivate();
    relabel(verify, "Hashing…");
    ActionResult result = app_.library.verify(slug, build);
    relabel(verify, "Verify");
    verify->activate();
    report(!result.ok, result.text);
  });
}

}  // namespace vey::ui
