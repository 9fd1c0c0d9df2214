// The prompt a game's signature request shows, and the timer that brings requests to it.

#include <initializer_list>
#include <vector>

#include "vey/broker/consent_text.h"
#include "vey/broker/consent_words.h"
#include "vey/core/visible_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

namespace vey::ui {

using broker::consent_text_height;
using broker::ConsentAnswer;
using broker::size_summary;
using vey::visible_text;

namespace {

// How long the prompt must have been in view, and focused, before an allowance counts.
constexpr double kSettle = 1.0;

// The prompt's window. The game chooses the text, so it knows where the buttons land; a click
// already on its way when the prompt appears (the player's, or one a game timed) must not become
// an allowance. The allowing buttons stay inactive until the window has been in view for a
// second, and again for a second whenever it is shown again, uncovered or given the focus back.
// Refusing, by button or by closing, is never held back.
class SettlingWindow : public Fl_Double_Window {
 public:
  SettlingWindow(int w, int h) : Fl_Double_Window(w, h) {}
  ~SettlingWindow() override { Fl::remove_timeout(settled, this); }
  SettlingWindow(const SettlingWindow&) = delete;
  SettlingWindow& operator=(const SettlingWindow&) = delete;

  void hold(std::initializer_list<Fl_Button*> buttons) {
    held_ = buttons;
    unsettle();
  }

  int handle(int event) override {
    if (event == FL_SHOW || event == FL_FOCUS) unsettle();
    return Fl_Double_Window::handle(event);
  }

  // An expose is the window coming into view: first shown, or uncovered by another window.
  void flush() override {
    if ((damage() & FL_DAMAGE_EXPOSE) != 0) unsettle();
    Fl_Double_Window::flush();
  }

 private:
  void unsettle() {
    for (Fl_Button* b : held_) style_button(b, ButtonStyle::inactive);
    Fl::remove_timeout(settled, this);
    Fl::add_timeout(kSettle, settled, this);
  }
  static void settled(void* self) {
    for (Fl_Button* b : static_cast<SettlingWindow*>(self)->held_) style_button(b, ButtonStyle::plain);
  }
  std::vector<Fl_Button*> held_;
};

}  // namespace

ConsentAnswer WindowConsentPrompt::ask(const broker::ConsentRequest& request, const broker::SignerView& signer) {
  const int w = 620;
  const int area_h = consent_text_height(line_count(request.text));
  const int area_y = 112;
  const int after = area_y + area_h + 8;
  const int buttons_y = after + 46;
  const int h = buttons_y + 30 + 12 + 36 + 8;

  SettlingWindow win(w, h);
  win.label(broker::kConsentWindowTitle.data());
  win.color(kBackground);
  win.set_modal();
  heading(broker::kConsentHeading);
  const std::string why = broker::consent_reason_line(request.reason);
  data_label(16, 40, w - 32, 20, broker::consent_asks_line(request.game, request.family), kValue, 14);
  if (why.empty()) {
    plain_label(16, 62, w - 32, 18, broker::kConsentNoReason, kMuted, 12);
  } else {
    // Two lines: the reason is cut at 120 characters, and its "…" must show.
    Fl_Box* says = data_label(16, 60, w - 32, 30, "", kSecondary, 12);
    says->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    set_data_text(says, why);
  }
  plain_label(16, 90, 300, 18, broker::kConsentWholeText, kSecondary, 12);
  // What the player reads about the size, so a payload pushed far down or far right is noticed.
  Fl_Box* size = plain_label(316, 90, w - 332, 18, size_summary(request.text), kValue, 12);
  size->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  Fl_Text_Buffer buffer;
  buffer.text(visible_text(request.text).c_str());
  auto* area = new Fl_Text_Display(16, area_y, w - 32, area_h);
  area->buffer(&buffer);
  area->box(FL_BORDER_BOX);
  area->color(kListBox);
  area->textcolor(kValue);
  area->textfont(FL_COURIER);
  area->textsize(12);
  area->scrollbar_width(13);
  area->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  plain_label(16, after, w - 32, 18, broker::kConsentNoMoney, kSecondary, 12);
  if (!signer.usable || !signer.keystore_exists || !signer.address || !signer.unlocked) {
    plain_label(16, after + 22, w - 32, 18, broker::consent_status_line(signer), kWarning, 12);
  } else {
    data_label(16, after + 22, w - 32, 18, broker::consent_status_line(signer), kValue, 12);
  }
  const auto& choices = broker::kConsentChoices;
  Fl_Button* refuse = make_button(16, buttons_y, 100, 30, choices[0].label);
  Fl_Button* one = make_button(w - 16 - 110 - 10 - 100 - 10 - 130, buttons_y, 130, 30, choices[1].label);
  Fl_Button* some = make_button(w - 16 - 110 - 10 - 100, buttons_y, 100, 30, choices[2].label);
  Fl_Button* many = make_button(w - 16 - 110, buttons_y, 110, 30, choices[3].label);
  plain_label(16, buttons_y + 42, w - 32, 16, broker::kConsentCounted, kMuted, 11);
  plain_label(16, buttons_y + 60, w - 32, 16, broker::kConsentNoAlways, kMuted, 11);
  win.end();
  win.hold({one, some, many});

  // Closing the window without a choice refuses.
  ConsentAnswer answer = ConsentAnswer::refused();
  auto answer_with = [&](ConsentAnswer chosen) {
    return [&answer, &win, chosen] {
      answer = chosen;
      win.hide();
    };
  };
  on_press(refuse, answer_with(choices[0].answer));
  on_press(one, answer_with(choices[1].answer));
  on_press(some, answer_with(choices[2].answer));
  on_press(many, answer_with(choices[3].answer));
  win.callback([](Fl_Widget* self, void*) { self->hide(); });
  place(&win);
  win.show();
  while (win.shown()) Fl::wait();
  area->buffer(nullptr);
  return answer;
}

ConsentTimer::ConsentTimer(broker::ConsentQueue& queue, broker::SignerState& signer) : poll_(queue, signer, prompt_) {
  Fl::add_timeout(0.15, tick, this);
}

ConsentTimer::~ConsentTimer() {
  Fl::remove_timeout(tick, this);
}

void ConsentTimer::tick(void* self) {
  // Re-armed first: a prompt runs its own event loop, and the next polls must see that it is open.
  Fl::repeat_timeout(0.15, tick, self);
  static_cast<ConsentTimer*>(self)->poll_.run();
}

}  // namespace vey::ui
