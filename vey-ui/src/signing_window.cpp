// The Signing window: what signs, and the buttons that unlock and lock it.

#include "vey/core/terminal_text.h"
#include "vey/ui/account_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

namespace vey::ui {

// Every widget made between the window's creation and end() becomes its child, so all labels and
// buttons are made before end(); the two data labels start empty and the closing refresh() fills
// them.
SigningWindow::SigningWindow(broker::SignerState& signer) : signer_(signer) {
  const int w = 620, h = 320;
  window_ = new Fl_Double_Window(200, 200, w, h);
  window_->label("vey — signing");
  window_->color(kBackground);
  heading("signing");
  auto* frame = new Fl_Box(16, 40, w - 32, 86);
  frame->box(FL_BORDER_FRAME);
  frame->color(kMuted);
  plain_label(24, 46, w - 48, 18, "backend: local", kSecondary, 12);
  // Two lines: an address and its state do not always fit in one.
  description_ = data_label(24, 64, w - 48, 34, "", kValue, 13);
  description_->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  signs_as_ = data_label(24, 102, w - 48, 18, "", kSecondary, 12);
  lock_ = make_button(16, 136, 120, 30, "Lock now");
  unlock_ = make_button(146, 136, 120, 30, "Unlock…");
  no_account_ = plain_label(16, 172, w - 32, 18, "no account on this machine yet — make one in Account", kWarning, 12);
  plain_label(16, 200, w - 32, 20, "what this program can and cannot do", kHeading, 13);
  plain_lines(16, 222, w - 32, 18, 22,
              {"it never holds a key you did not put on this machine yourself",
               "a game may ask it for a signature; a game may never operate it",
               "consent is per game, per family, counted, and dies when this closes",
               "an unlocked key relocks itself when idle; Lock now forgets it at once"},
              kSecondary, 12);
  window_->end();

  // Locking and refreshing share one press, so the description shows the locked state straight
  // away.
  on_press(lock_, [this] {
    signer_.lock();
    refresh();
  });
  on_press(unlock_, [this] {
    std::optional<vault::Secret> passphrase =
        ask_passphrase("Unlock this account", "It stays unlocked until this launcher closes.");
    // Cancel or closing the prompt leaves the signer untouched and skips the refresh.
    if (!passphrase) return;
    auto unlocked = signer_.unlock(passphrase->view());
    // The refresh runs whether or not unlocking succeeded, so the window shows the signer's real
    // state before the message appears.
    refresh();
    if (unlocked) {
      report(false, "Unlocked for this session.\n\nIt is forgotten when this program closes.");
    } else {
      report(true, unlocked.error());
    }
  });
  refresh();
}

// Deleting the window also deletes every widget made inside it, so the member widget pointers are
// not deleted separately.
SigningWindow::~SigningWindow() {
  delete window_;
}

void SigningWindow::refresh() {
  const broker::SignerView view = signer_.view();
  set_data_text(description_, signer_description(view));
  set_data_text(signs_as_, view.address ? "signs as " + *view.address : "no address known for this backend");
  // Both buttons follow only whether a keystore exists, not whether it is locked: with none they
  // are inactive and the "no account" warning shows.
  const ButtonStyle style = view.keystore_exists ? ButtonStyle::plain : ButtonStyle::inactive;
  style_button(lock_, style);
  style_button(unlock_, style);
  if (view.keystore_exists) {
    no_account_->hide();
  } else {
    no_account_->show();
  }
  window_->redraw();
  // Fl::flush draws the pending redraw at once, and only when the window is on screen.
  if (window_->shown()) Fl::flush();
}

}  // namespace vey::ui
