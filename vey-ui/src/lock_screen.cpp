// The lock screen and the idle relock that brings it back.

#include <unistd.h>

#include <cstdio>

#include "vey/ui/account_windows.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Secret_Input.H>

namespace vey::ui {

namespace {

[[noreturn]] void quit_now() {
  std::fflush(stderr);
  // At once: the door's threads may be mid-request, and nothing here needs tidying.
  ::_exit(0);
}

}  // namespace

void lock_screen(broker::SignerState& signer, bool enabled, std::string_view reason) {
  if (!enabled) return;
  const broker::SignerView view = signer.view();
  if (!view.usable || !view.keystore_exists || view.unlocked) return;
  // At start-up this screen comes before the main window, which installs the icon otherwise.
  install_window_defaults();

  const int w = 520, h = 296;
  Fl_Double_Window win(300, 240, w, h);
  win.label("vey — locked");
  win.color(kBackground);
  win.set_modal();
  heading("vey is locked");
  plain_label(16, 40, w - 32, 18, reason, kSecondary, 12);
  auto* frame = new Fl_Box(16, 64, w - 32, 48);
  frame->box(FL_BORDER_FRAME);
  frame->color(kMuted);
  plain_label(24, 68, w - 48, 16, "the account on this machine", kSecondary, 11);
  data_label(24, 86, w - 48, 20, view.address.value_or(""), kValue, 13);
  plain_label(16, 120, w - 32, 18, "Passphrase", kSecondary, 12);
  auto* input = new Fl_Secret_Input(16, 140, w - 32, 28);
  input->textsize(14);
  auto* error = new Fl_Box(16, 172, w - 32, 32);
  error->labelcolor(kError);
  error->labelsize(11);
  error->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  Fl_Button* quit = make_button(16, 212, 100, 30, "Quit vey");
  Fl_Button* unlock = make_button(w - 16 - 100, 212, 100, 30, "Unlock");
  plain_label(16, 252, w - 32, 16, "no passphrase can be reset — the keystore is the only copy of your key", kMuted,
              11);
  plain_label(16, 270, w - 32, 16, "VEY_LOCK_SCREEN=0 turns this screen off; games play without an account", kMuted,
              11);
  win.end();

  auto try_unlock = [&] {
    const vault::Secret typed(std::string_view(input->value(), static_cast<std::size_t>(input->size())));
    input->value("");
    auto unlocked = signer.unlock(typed.view());
    if (unlocked) {
      win.hide();
      return;
    }
    error->copy_label(escape_symbols(unlocked.error()).c_str());
    error->redraw();
    input->take_focus();
  };
  on_press(unlock, try_unlock);
  on_press(quit, [] { quit_now(); });
  input->when(FL_WHEN_ENTER_KEY_ALWAYS);
  input->callback([](Fl_Widget*, void* data) { (*static_cast<decltype(try_unlock)*>(data))(); }, &try_unlock);
  // Closing it is the same as Quit; Escape is not a way past it.
  win.callback([](Fl_Widget*, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    quit_now();
  });
  place(&win);
  win.show();
  input->take_focus();
  while (win.shown()) Fl::wait();
}

void RelockCheck::run() {
  if (inside_ || minutes_ == 0) return;
  if (!signer_.relock_if_idle(now_(), minutes_)) return;
  inside_ = true;
  if (changed_) changed_();
  if (lock_screen_on_) {
    lock_screen(signer_, true, "it locked itself while you were away — every signature resets that clock");
    if (changed_) changed_();
  }
  inside_ = false;
}

void RelockCheck::start() {
  if (minutes_ == 0) return;
  Fl::add_timeout(30.0, tick, this);
}

void RelockCheck::tick(void* self) {
  Fl::repeat_timeout(30.0, tick, self);
  static_cast<RelockCheck*>(self)->run();
}

}  // namespace vey::ui
