// The Store window: the origin's curated shelf, with Install and the title's page.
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
constexpr int kWidth = 700;
constexpr int kRowHeight = 64;
}  // namespace

StoreWindow::StoreWindow(App& app, GamesWindow& games) : app_(app), games_(games) {
  window_ = new Fl_Double_Window(140, 140, kWidth, 272);
  window_->end();
  window_->copy_label("vey — store");
  window_->color(kBackground);
}

StoreWindow::~StoreWindow() {
  Fl::remove_timeout(reload_both, this);
  delete window_;
}

void StoreWindow::reload_both(void* data) {
  auto* self = static_cast<StoreWindow*>(data);
  self->load(self->app_.client);
  self->games_.load(self->app_.client);
}

void StoreWindow::load(net::OriginClient& client) {
  ShelfLoad shelf = load_shelf(app_.host, app_.platform, app_.install_root, client);
  app_.say("shelf " + shelf_state_text(shelf));
  build(shelf);
}

void StoreWindow::build(const ShelfLoad& shelf) {
  clear_window(window_);
  const int h = store_list_height(shelf.rows.size());
  window_->size_range(kWidth, 1, kWidth, 0);
  window_->size(kWidth, h + 132);
  window_->begin();
  heading("the store");
  Fl_Button* refresh = make_button(kWidth - 16 - 90, 8, 90, 26, "Refresh");
  refresh->tooltip("ask the origin for its catalog again — nothing here needs a restart");
  on_press(refresh, [this, refresh] { defer(refresh, "Reading…", [this] { load(app_.client); }); });

  Fl_Scroll* list = make_list(16, 40, kWidth - 32, h);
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
  for (std::size_t i = 0; i < shelf.rows.size(); ++i) {
    add_row(shelf.rows[i], 44 + static_cast<int>(i) * kRowHeight, i % 2 == 1);
  }
  list->end();
  window_->end();
  make_list_resizable(window_, list, 260);
  window_->redraw();
}

void StoreWindow::add_row(const StoreRow& row, int top, bool band) {
  if (band) {
    auto* stripe = new Fl_Box(18, top, kWidth - 32 - 4 - 13, kRowHeight);
    stripe->box(FL_FLAT_BOX);
    stripe->color(kBand);
  }
  if (row.icon) {
    if (std::unique_ptr<Fl_RGB_Image> picture = icon_picture(*row.icon, 44, 44)) {
      new PictureBox(28, top + 10, 44, 44, std::move(picture));
    }
  }
  data_label(82, top + 8, 290, 18, row.name, kValue, 13);
  Fl_Box* state = data_label(376, top + 8, 100, 16, row.state, row.state == "live" ? kSecondary : kWarning, 10);
  state->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  data_label(82, top + 30, 394, 16, row.blurb, kSecondary, 11);

  const StoreButton main = store_button(row);
  Fl_Button* button =
      make_button(486, top + 18, 100, 28, main.label, main.active ? ButtonStyle::plain : ButtonStyle::inactive);
  button->copy_tooltip(main.tooltip.c_str());
  const std::string slug = row.slug;
  switch (main.action) {
    case StoreAction::ask_play:
      on_press(button, [this, slug] {
        if (ask("You already have this one.", "Play now")) {
          if (ActionResult started = app_.library.play(slug); !started.ok) report(true, started.text);
        }
      });
      break;
    case StoreAction::install:
      on_press(button, [this, button, slug] { install(button, slug); });
      break;
    case StoreAction::none:
      break;
  }

  Fl_Button* page = make_button(594, top + 18, 70, 28, "Page…");
  page->tooltip("open this title's page on the origin, in your browser");
  on_press(page, [this, slug] {
    const std::string url = app_.library.page_url(slug);
    if (auto opened = open_url(url); !opened) {
      message_box(true, "Could not open a browser", opened.error() + "\n\nOpen it yourself:\n" + url);
    }
  });
}

void StoreWindow::install(Fl_Button* button, const std::string& slug) {
  button->deactivate();
  relabel(button, "Installing…");
  ActionResult result = app_.library.install(slug);
  if (!result.ok) {
    relabel(button, "Install");
    button->activate();
    report(true, result.text);
    return;
  }
  relabel(button, "Installed");
  // Both windows are rebuilt while the dialog below is open; nothing after it may touch the
  // button, which the rebuild deletes.
  Fl::add_timeout(0.05, reload_both, this);
  if (ask(result.text, "Play now")) {
    if (ActionResult started = app_.library.play(slug); !started.ok) report(true, started.text);
  }
}

}  // namespace vey::ui
