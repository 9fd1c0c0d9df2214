// The hidden-entry prompt the Account and Signing windows share.

#include <algorithm>

#include "vey/broker/consent_text.h"
#include "vey/core/visible_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

namespace vey::ui {

// Asks once for a hidden passphrase and returns it, or returns nothing when the user cancels or
// closes the window; the dialog's height grows with the prompt, and a prompt of two or more lines
// is shown in a scrolling box to be read before typing.
std::optional<vault::Secret> ask_passphrase(std::string_view title, std::string_view prompt) {
  const int w = 520;
  const std::size_t lines = line_count(prompt);
  const bool long_prompt = lines >= 2;
  // Fifteen pixels per line plus twenty, clamped to 60..220; capping the line count at 1000 keeps
  // the int product from overflowing. For example, 3 lines give 65, 2 lines give 50 and are raised
  // to 60, and 14 lines give 230 and are cut to 220.
  const int area_h = std::clamp(static_cast<int>(std::min<std::size_t>(lines, 1000)) * 15 + 20, 60, 220);
  // A long prompt puts the input below its text box, at area_h + 92 (157 when area_h is 65); a
  // short one puts it at 90, under the prompt and the reassurance line.
  const int input_y = long_prompt ? 44 + 20 + area_h + 8 + 20 : 44 + 22 + 24;
  // The rest of the height is input, error line, gap, buttons and margin, 108 pixels in all, so a
  // short prompt gives a 198-pixel window.
  const int h = input_y + 28 + 8 + 18 + 10 + 30 + 14;

  Fl_Double_Window win(w, h);
  win.copy_label(("vey — " + std::string(title)).c_str());
  win.color(kBackground);
  win.set_modal();
  heading(title);
  // Declared outside the branch so the buffer still exists while the display shows it during the
  // event loop below.
  std::unique_ptr<Fl_Text_Buffer> buffer;
  if (long_prompt) {
    plain_label(16, 44, w - 32, 18, "read this before you type", kSecondary, 12);
    buffer = std::make_unique<Fl_Text_Buffer>();
    buffer->text(visible_text(prompt).c_str());
    auto* area = new Fl_Text_Display(16, 64, w - 32, area_h);
    area->buffer(buffer.get());
    area->box(FL_BORDER_BOX);
    area->color(kListBox);
    area->textcolor(kValue);
    area->textsize(12);
    area->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    area->scrollbar_width(13);
    plain_label(16, input_y - 20, w - 32, 18, "Passphrase", kSecondary, 12);
  } else {
    data_label(16, 44, w - 32, 20, prompt, kValue, 13);
    plain_label(16, 66, w - 32, 16, "it is never shown, never stored, and never leaves this machine", kMuted, 11);
  }
  auto* input = new Fl_Secret_Input(16, input_y, w - 32, 28);
  input->textsize(14);
  // An error line, left empty: the callers report their own failures.
  plain_label(16, input_y + 36, w - 32, 18, "", kError, 12);
  const int by = h - 44;
  Fl_Button* cancel = make_button(16, by, 100, 30, "Cancel");
  Fl_Button* go = make_button(w - 16 - 120, by, 120, 30, "Continue");
  win.end();

  std::optional<vault::Secret> typed;
  // Only this path fills typed, so Cancel, the close button and Escape all return an empty
  // optional.
  auto finish = [&] {
    typed.emplace(std::string_view(input->value(), static_cast<std::size_t>(input->size())));
    input->value("");
    win.hide();
  };
  on_press(go, finish);
  on_press(cancel, [&] {
    input->value("");
    win.hide();
  });
  input->when(FL_WHEN_ENTER_KEY_ALWAYS);
  input->callback([](Fl_Widget*, void* data) { (*static_cast<decltype(finish)*>(data))(); }, &finish);
  // Closing by the window manager or with Escape only hides the window, which counts as a cancel.
  win.callback([](Fl_Widget* self, void*) { self->hide(); });
  place(&win);
  win.show();
  input->take_focus();
  while (win.shown()) Fl::wait();
  // Cleared again because closing the window skips both button handlers and would otherwise leave
  // the typed text in the widget.
  input->value("");
  return typed;
}

// Returns the first entry only when both prompts are answered and the two secrets compare equal; a
// cancel at either step returns nothing silently, and a mismatch is reported before returning
// nothing.
std::optional<vault::Secret> choose_passphrase(std::string_view title, std::string_view first_prompt) {
  std::optional<vault::Secret> first = ask_passphrase(title, first_prompt);
  if (!first) return std::nullopt;
  std::optional<vault::Secret> second = ask_passphrase(title, "Type it again — it cannot be reset later:");
  if (!second) return std::nullopt;
  if (!(*first == *second)) {
    report(true, "Those two did not match — nothing was written.");
    return std::nullopt;
  }
  return first;
}

}  // namespace vey::ui
