// The main window and the About window.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include "vey/core/terminal_text.h"
#include "vey/net/origin_client.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"
#include "vey/ui/windows.h"

namespace vey::ui {

namespace {

struct MainRow {
  const char* button;
  const char* description;
};
// Order matters: connect wires buttons_[i] to the i-th window it is given, with About last.
constexpr MainRow kRows[] = {
    {"Games", "what is installed, and what is stale"},
    {"Store", "the curated shelf"},
    {"Servers", "browse a title's shards"},
    {"Account", "the address the launcher watches"},
    {"Signing", "which backend signs, and what it can do"},
    {"About", "what this is, and what it is built on"},
};

Fl_Double_Window* plain_window(int x, int y, int w, int h, const char* title) {
  auto* win = new Fl_Double_Window(x, y, w, h);
  win->copy_label(title);
  win->color(kBackground);
  return win;
}

}  // namespace

Shell::Shell(App& app, bool has_keystore) : app_(app) {
  // The window is 20 pixels taller when the no-account warning line is needed.
  main_ = plain_window(100, 100, 560, has_keystore ? 338 : 358, "vey");
  plain_label(16, 8, 200, 26, "vey", kHeading, 19);
  plain_label(16, 34, 400, 18, "the town's games, on your machine", kSecondary, 12);
  version_ = plain_label(300, 12, 244, 18, "v" + std::string(net::kClientVersion), kMuted, 12);
  version_->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  int y = 64;
  // Rows sit 38 pixels apart from y = 64, so the six rows leave y at 292, then 296 after the gap.
  for (std::size_t i = 0; i < std::size(kRows); ++i, y += 38) {
    buttons_[i] = make_button(16, y, 150, 30, kRows[i].button);
    plain_label(180, y, 364, 30, kRows[i].description, kSecondary, 13);
  }
  y += 4;
  if (!has_keystore) {
    no_account_ =
        plain_label(16, y, 528, 18, "no account on this machine yet — Account makes one (games still play without it)",
                    kWarning, 12);
    y += 20;
  }
  note_ = plain_label(16, y, 528, 18, "nothing you own lives in here — your copies are tokens and items are on chain",
                      kMuted, 12);
  main_->end();
  // Only the window manager's close button ends the program; Escape does nothing here.
  main_->callback(
      [](Fl_Widget*, void* data) {
        // Other reasons for the callback, such as Escape, are ignored.
        if (Fl::event() != FL_CLOSE) return;
        auto* shell = static_cast<Shell*>(data);
        // During an install, the user must confirm; declining leaves everything open.
        if (shell->app_.installing() &&
            !message_box(true, "An install is running",
                         "Stop the install and quit?\n\nIts downloads stop; what was fetched is kept,\nand the next "
                         "install of the title carries on from there.",
                         "Stop and quit")) {
          return;
        }
        // Hiding every window, not just this one, lets the event loop run out of shown windows.
        shell->closed_ = true;
        while (Fl_Window* open = Fl::first_window()) open->hide();
      },
      this);

  about_ = plain_window(140, 140, 520, 300, "vey — about");
  plain_label(16, 8, 200, 26, "vey", kHeading, 19);
  const char* about_lines[] = {"the desktop client for the town's games", "It holds no key of yours.",
                               "A local account is generated on this machine and transmitted nowhere.",
                               "Delete this program and you still own everything you bought."};
  y = 44;
  for (const char* line : about_lines) {
    // Only the first line, at y = 44, is drawn in the secondary colour.
    plain_label(16, y, 488, 20, line, y == 44 ? kSecondary : kValue, 13);
    y += 24;
  }
  plain_label(16, y + 16, 488, 18, "built on", kHeading, 13);
  plain_label(16, y + 38, 488, 18, "This program is based in part on the work of the FLTK project", kSecondary, 12);
  plain_label(16, y + 56, 488, 18, "(https://www.fltk.org).", kSecondary, 12);
  about_->end();
}

void Shell::account_made() {
  // Does nothing when the warning was never made (a keystore existed) or was already hidden, so
  // repeated calls are harmless.
  if (no_account_ == nullptr || !no_account_->visible()) return;
  no_account_->hide();
  // The note moves up into the warning's slot.
  note_->position(note_->x(), no_account_->y());
  // Shorter by the line, with nothing inside moved or stretched.
  Fl_Widget* stretch = main_->resizable();
  main_->resizable(nullptr);
  main_->size(main_->w(), main_->h() - 20);
  main_->resizable(stretch);
  // Records the new geometry as the baseline for later resizing.
  main_->init_sizes();
  main_->redraw();
}

Shell::~Shell() {
  // Deleting each window also deletes the widgets it holds.
  for (Fl_Double_Window* w : {about_, main_}) delete w;
}

void Shell::connect(Fl_Double_Window* games, Fl_Double_Window* store, Fl_Double_Window* servers,
                    Fl_Double_Window* account, Fl_Double_Window* signing) {
  // The sixth button opens the About window owned here.
  Fl_Double_Window* targets[] = {games, store, servers, account, signing, about_};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    Fl_Double_Window* target = targets[i];
    on_press(buttons_[i], [target] { target->show(); });
  }
}

void Shell::show_newer(const std::string& ours, const std::string& theirs) {
  // The version text passes through sanitize_line and escape_symbols, and copy_label keeps a copy
  // so the label survives the temporary string.
  version_->copy_label(escape_symbols(sanitize_line("v" + ours + " — " + theirs + " is out")).c_str());
  version_->labelcolor(kWarning);
  version_->redraw();
}

}  // namespace vey::ui
