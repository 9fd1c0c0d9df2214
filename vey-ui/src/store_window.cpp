// The Store window: the origin's curated shelf, with Install and the title's page.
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
// Rows stack inside the list at 44 + i × 64 pixels, so row 2 starts at 172.
constexpr int kWidth = 700;
constexpr int kRowHeight = 64;
}  // namespace

// The window starts empty; load() fills it, and the two subscriptions rebuild it on install
// changes and update single rows on activity changes.
StoreWindow::StoreWindow(App& app) : app_(app) {
  window_ = new Fl_Double_Window(140, 140, kWidth, 272);
  window_->end();
  window_->copy_label("vey — store");
  window_->color(kBackground);
  app_.activity_changed.push_back([this](const std::string& slug) { activity_changed(slug); });
  app_.installs_changed.push_back([this] { load(); });
}

StoreWindow::~StoreWindow() {
  delete window_;
}

void StoreWindow::load() {
  // When reads_.begin() refuses, no new read starts; the completion's reads_.end() says whether
  // another load was asked for meanwhile, and then one more load runs after building.
  if (!reads_.begin()) return;
  show_reading(
      window_, refresh_, [] { heading("the store"); }, 620);
  App& app = app_;
  // The worker gets its own copies of host, platform and root, and only the completion, which
  // captures this, touches the window.
  app_.workers.run<ShelfLoad>(
      [host = app.host, platform = app.platform, root = app.install_root](
          net::OriginClient& client, const CancelToken&) { return load_shelf(host, platform, root, client); },
      [this](ShelfLoad shelf) {
        const bool again = reads_.end();
        app_.say("shelf " + shelf_state_text(shelf));
        build(shelf);
        if (again) load();
      });
}

void StoreWindow::build(const ShelfLoad& shelf) {
  // Each build drops every widget and rebuilds rows_ from the shelf, so every Row's widget
  // pointers refer to the new widgets.
  clear_window(window_);
  rows_.clear();
  for (const StoreRow& row : shelf.rows) rows_.push_back(Row{row});
  const int h = store_list_height(shelf.rows.size());
  // The width is fixed at 700; a maximum height of 0 leaves the height unbounded. The window is
  // the list height plus 132 pixels of surrounding space.
  window_->size_range(kWidth, 1, kWidth, 0);
  window_->size(kWidth, h + 132);
  // Reopens the window so the widgets that follow are added to it.
  window_->begin();
  heading("the store");
  refresh_ = refresh_button(kWidth, "ask the origin for its catalog again — nothing here needs a restart",
                            reads_.running(), [this] { load(); });

  Fl_Scroll* list = make_list(16, 40, kWidth - 32, h);
  // A failed read and an empty shelf get different words, so a dead origin is never shown as
  // "nothing listed".
  if (shelf.error) {
    plain_label(28, 56, 620, 18, "the catalog could not be read", kWarning, 13);
    plain_label(28, 80, 620, 16, "this is not an empty shelf — the origin did not answer, so nothing is known", kMuted,
                11);
    data_label(28, 100, 620, 16, *shelf.error, kMuted, 11);
    plain_label(28, 124, 620, 16, "Refresh asks again — nothing here needs a restart", kMuted, 11);
  } else if (shelf.rows.empty()) {
    plain_label(28, 56, 620, 18, "nothing listed yet", kSecondary, 13);
    plain_label(28, 80, 620, 16, "the origin answered and its shelf is empty — a real answer, not a failed read",
                kMuted, 11);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Odd rows (1, 3, …) get a banded background for readability.
    add_row(rows_[i], 44 + static_cast<int>(i) * kRowHeight, i % 2 == 1);
  }
  list->end();
  window_->end();
  make_list_resizable(window_, list, 260);
  window_->redraw();
}

void StoreWindow::add_row(Row& row, int top, bool band) {
  if (band) {
    auto* stripe = new Fl_Box(18, top, kWidth - 32 - 4 - 13, kRowHeight);
    stripe->box(FL_FLAT_BOX);
    stripe->color(kBand);
  }
  if (row.data.icon) {
    if (std::unique_ptr<Fl_RGB_Image> picture = icon_picture(*row.data.icon, 44, 44)) {
      new PictureBox(28, top + 10, 44, 44, std::move(picture));
    }
  }
  data_label(82, top + 8, 290, 18, row.data.name, kValue, 13);
  Fl_Box* state =
      data_label(376, top + 8, 100, 16, row.data.state, row.data.state == "live" ? kSecondary : kWarning, 10);
  state->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  row.line = data_label(82, top + 30, 394, 16, row.data.blurb, kSecondary, 11);

  row.main = make_button(486, top + 18, 100, 28, "Install");
  const std::string slug = row.data.slug;
  // The action is chosen when the row is built; show_state later relabels the button but does not
  // change what a press does.
  const StoreAction action = store_button(row.data).action;
  on_press(row.main, [this, slug, action] {
    // A press on a busy row cancels an install and does nothing during a verify.
    if (const TitleActivity* busy = app_.busy(slug)) {
      if (busy->kind == TitleActivity::Kind::installing) cancel_activity(app_, slug);
      return;
    }
    switch (action) {
      case StoreAction::ask_play:
        // The question is deferred with later so the modal dialog opens after this press handler
        // returns.
        later([this, slug] {
          if (ask("You already have this one.", "Play now")) play_now(app_, slug);
        });
        break;
      case StoreAction::install:
        start_install(app_, slug);
        break;
      case StoreAction::none:
        break;
    }
  });

  Fl_Button* page = make_button(594, top + 18, 70, 28, "Page…");
  page->tooltip("open this title's page on the origin, in your browser");
  on_press(page, [this, slug] {
    const std::string url = app_.library.page_url(slug);
    if (auto opened = open_url(url); !opened) {
      // The URL and error are copied into the deferred message so it still has them after this
      // callback ends.
      later([url, error = opened.error()] {
        message_box(true, "Could not open a browser", error + "\n\nOpen it yourself:\n" + url);
      });
    }
  });
  // Applied at once so a row rebuilt during an install already shows Cancel and its progress.
  show_state(row);
}

void StoreWindow::show_state(Row& row) {
  const TitleActivity* busy = app_.busy(row.data.slug);
  // An install in progress turns the main button into a plain Cancel with the progress line in
  // place of the blurb.
  if (busy != nullptr && busy->kind == TitleActivity::Kind::installing) {
    set_data_text(row.line, "installing — " + busy->text);
    redraw_area(row.line);
    relabel(row.main, "Cancel");
    style_button(row.main, ButtonStyle::plain);
    row.main->tooltip("stop the download; what was fetched is kept for the next attempt");
    return;
  }
  std::string line = row.data.blurb;
  // A note from an install or verify that ended early replaces the blurb until the next attempt
  // erases it.
  if (auto note = app_.notes.find(row.data.slug); note != app_.notes.end()) line = note->second;
  set_data_text(row.line, line);
  redraw_area(row.line);
  const StoreButton main = store_button(row.data);
  relabel(row.main, main.label);
  // The main button is active only when the store says so and the title has no activity at all, so
  // it stays inactive during a verify.
  style_button(row.main, main.active && busy == nullptr ? ButtonStyle::plain : ButtonStyle::inactive);
  row.main->copy_tooltip(main.tooltip.c_str());
}

void StoreWindow::activity_changed(const std::string& slug) {
  // A slug not on the shelf matches no row and changes nothing.
  for (Row& row : rows_) {
    if (row.data.slug == slug) show_state(row);
  }
}

}  // namespace vey::ui
