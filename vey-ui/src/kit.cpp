/*
 * Builds the kit's widgets into whatever group is open, styles them, and runs the modal message
 * box. Buttons from `make_button` are KitButtons holding a `std::function` that the toolkit
 * callback runs; `on_press`, `relabel` and `style_button` change them later, and KitButton's
 * `draw` keeps inactive buttons in the kit's colours. Every label passes through `escape_symbols`,
 * so an '@' shows as itself rather than starting a toolkit symbol. `data_label` text is also
 * sanitized and shortened to fit, with the full text as its tooltip. Measuring calls
 * `fl_open_display` and `fl_font` first, since `fl_width` needs both.
 */
#include "vey/ui/kit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>

#include "vey/core/terminal_text.h"
#include "vey/core/text.h"
#include "vey/depot/process.h"
#include "vey/ui/icon_svg.h"
#include "vey/ui/kit_layout.h"
#include "vey/ui/picture.h"
#include "widget_list.h"

// Last: the platform header brings in Xlib's macros.
#include <FL/x.H>

namespace vey::ui {

namespace {

// The program icon: a raven on a tower, 32 × 32 cells, the same file the desktop entry installs.
constexpr std::string_view kIconSvg = kProgramIconSvg;

const Fl_Color kPlainButton = fl_rgb_color(0xC3, 0xC9, 0xB6);
const Fl_Color kPlainLabel = fl_rgb_color(0x1C, 0x21, 0x17);
const Fl_Color kInactiveButton = fl_rgb_color(0x6B, 0x72, 0x63);
// Light enough to read on the inactive body (3:1).
const Fl_Color kInactiveLabel = fl_rgb_color(0xC6, 0xCB, 0xBF);
const Fl_Color kSlider = fl_rgb_color(0xC3, 0xC9, 0xB6);

// A button that owns its action.
class KitButton : public Fl_Button {
 public:
  // The callback reaches the action through the widget, so `on_press` can replace it at any time.
  KitButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
    callback([](Fl_Widget* widget, void*) {
      // A copy: the action may delete this button (a window rebuilt from inside it).
      std::function<void()> run = static_cast<KitButton*>(widget)->action;
      if (run) run();
    });
  }
  // Empty until `on_press` sets it; a press with no action does nothing.
  std::function<void()> action;

  // An inactive button is drawn in the kit's inactive colours as they are: the toolkit's own
  // inactive shading on top would leave a label nobody can read.
  void draw() override {
    if (active()) return Fl_Button::draw();
    // The current colours and frame are saved so the restyling below lasts only for this draw.
    const Fl_Color body = color(), pressed = selection_color(), text = labelcolor();
    const Fl_Boxtype frame = box();
    color(kInactiveButton);
    selection_color(kInactiveButton);
    labelcolor(kInactiveLabel);
    // The warning style's flat border is drawn as a raised thin box while inactive.
    if (frame == FL_BORDER_BOX) box(FL_THIN_UP_BOX);
    // The button is marked active just for the base draw, so the base draw skips its own inactive
    // shading. It is then marked inactive again.
    set_active();
    Fl_Button::draw();
    clear_active();
    color(body);
    selection_color(pressed);
    labelcolor(text);
    box(frame);
  }
};

// This is the message box's window-close callback. A top-level window has no parent window, so the
// box hides itself, which ends its wait loop with `pressed` still false.
void hide_window(Fl_Widget* w, void*) {
  w->window() != nullptr ? w->window()->hide() : w->hide();
}

}  // namespace

const Fl_RGB_Image* install_window_defaults() {
  Fl_Window::default_xclass("vey");
  // Built once and kept for the program's life, since the toolkit holds the pointer as the default
  // icon. A failed SVG render sets no default icon and returns null.
  static std::unique_ptr<Fl_RGB_Image> icon = svg_picture(kIconSvg, 48, 48);
  if (icon) Fl_Window::default_icon(icon.get());
  return icon.get();
}

// Returns true only when the optional action button was pressed. OK and closing the window both
// return false.
bool message_box(bool warning, std::string_view title, std::string_view text, std::optional<std::string_view> action) {
  const int w = 520;
  const int text_w = w - 32 - 14;
  // What the box says is what Copy takes, cleaned the same way.
  const std::string clean = sanitize_lines(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text);
  fl_open_display();
  fl_font(FL_HELVETICA, 12);
  // Lines are wrapped to 466 pixels (text_w − 8), measured in the same 12-point font they are
  // drawn with.
  const std::vector<std::string> lines = wrap_lines(clean, text_w - 8, [](std::string_view part) {
    return static_cast<int>(fl_width(part.data(), static_cast<int>(part.size())));
  });
  const int text_h = message_text_height(lines.size());
  // The height is heading 44, the text, a 16 gap, 30-pixel buttons and a 14 margin. Three lines
  // give text_h 51 and h 155.
  const int h = 44 + text_h + 16 + 30 + 14;
  Fl_Double_Window win(280, 220, w, h);
  win.copy_label(("vey — " + std::string(title)).c_str());
  win.color(kBackground);
  win.set_modal();
  plain_label(16, 12, w - 32, 22, title, warning ? kWarning : kHeading, 16);
  // Past the tallest text area the rest scrolls. A short text gets a scroll only as tall as itself.
  const int lines_h = static_cast<int>(std::min<std::size_t>(lines.size(), 1000)) * 17;
  // One line gives text_h 40 but lines_h 17, so the scroll area is 17 high. Thirty lines give 320,
  // and the rest scrolls.
  Fl_Scroll* area = make_list(16, 40, w - 32, std::min(text_h, lines_h));
  area->box(FL_FLAT_BOX);
  area->color(kBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    plain_label(16, 40 + static_cast<int>(i) * 17, text_w, 17, lines[i], kValue, 12);
  }
  area->end();

  // The locals captured by reference in the button actions stay valid, because this function does
  // not return until the window is hidden.
  bool pressed = false;
  const int by = h - 44;
  Fl_Button* ok = make_button(w - 16 - 80, by, 80, 30, "OK");
  on_press(ok, [&win] { win.hide(); });
  // Errors, addresses and digests are to be pasted somewhere else.
  Fl_Button* copy = make_button(16, by, 70, 30, "Copy");
  on_press(copy, [&clean, copy] { copy_to_clipboard(clean, copy); });
  if (action) {
    fl_font(FL_HELVETICA, 13);
    const std::string label = escape_symbols(*action);
    // The action label is measured at size 13, the size `make_button` labels use, plus 28 pixels
    // of padding, capped at 260. It is placed 10 pixels left of OK.
    const int aw = std::min(260, static_cast<int>(fl_width(label.c_str())) + 28);
    Fl_Button* act = make_button(w - 16 - 80 - 10 - aw, by, aw, 30, *action);
    on_press(act, [&pressed, &win] {
      pressed = true;
      win.hide();
    });
  }
  win.end();
  win.callback(hide_window);
  // `set_modal` and the wait loop below make this call block until OK, the action or the close
  // button hides the window.
  win.show();
  while (win.shown()) Fl::wait();
  return pressed;
}

Result<void> open_url(const std::string& url) {
  // Success only means xdg-open started; whether the address opened is not known here. The child
  // is handed to `reap_when_done` so it is collected after it exits.
  auto pid = depot::start_command({"xdg-open", url});
  if (!pid) return fail("could not start xdg-open: " + pid.error());
  depot::reap_when_done(*pid);
  return {};
}

void copy_to_clipboard(std::string_view text, Fl_Button* button) {
  // Empty text copies nothing and leaves the button's label unchanged.
  if (text.empty()) return;
  // The last argument, 1, puts the text on the clipboard rather than the primary selection.
  Fl::copy(text.data(), static_cast<int>(text.size()), 1);
  if (button != nullptr) relabel(button, "Copied");
}

// The button is relabelled and greyed first, so that change is drawn before the action runs about
// 50 ms later. The button is not reactivated here.
void defer(Fl_Button* button, std::string_view progress, std::function<void()> action) {
  relabel(button, progress);
  button->deactivate();
  // The action lives on the heap until the timeout fires, and the `unique_ptr` there deletes it
  // after it runs.
  auto* pending = new std::function<void()>(std::move(action));
  Fl::add_timeout(
      0.05,
      [](void* data) {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      pending);
}

void place(Fl_Window* window) {
  int mx = 0, my = 0;
  Fl::get_mouse(mx, my);
  Rect work;
  // The work area is that of the screen under the mouse pointer; `placement` then centres the
  // window across it, a third of the way down.
  Fl::screen_work_area(work.x, work.y, work.w, work.h, Fl::screen_num(mx, my));
  Rect r = placement(work, {window->x(), window->y(), window->w(), window->h()});
  window->position(r.x, r.y);
}

// Text is escaped but not sanitized or shortened, so a long text is clipped at the box edge.
Fl_Box* plain_label(int x, int y, int w, int h, std::string_view text, Fl_Color color, int size) {
  auto* box = new Fl_Box(x, y, w, h);
  box->copy_label(escape_symbols(text).c_str());
  box->labelcolor(color);
  box->labelsize(size);
  box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  return box;
}

// Returns the y after the last line: three lines from y 10 with step 18 return 64.
int plain_lines(int x, int y, int w, int h, int step, std::initializer_list<std::string_view> lines, Fl_Color color,
                int size) {
  for (std::string_view line : lines) {
    plain_label(x, y, w, h, line, color, size);
    y += step;
  }
  return y;
}

Fl_Box* data_label(int x, int y, int w, int h, std::string_view text, Fl_Color color, int size) {
  auto* box = new Fl_Box(x, y, w, h);
  box->labelcolor(color);
  box->labelsize(size);
  box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  set_data_text(box, text);
  return box;
}

void set_data_text(Fl_Box* box, std::string_view text) {
  const std::string clean = sanitize_line(text);
  std::string fitted = clean;
  // A text too long for its box ends in "…", so nobody takes a cut-off text for the whole; the
  // whole is the tooltip. A box that wraps has the room it needs.
  if ((box->align() & FL_ALIGN_WRAP) == 0) {
    // Only boxes without wrapping are shortened. They are measured in the box's own font and size,
    // with 6 pixels spare.
    fl_open_display();
    fl_font(box->labelfont(), box->labelsize());
    fitted = elide(clean, box->w() - 6, [](std::string_view part) {
      return static_cast<int>(fl_width(part.data(), static_cast<int>(part.size())));
    });
  }
  box->copy_label(escape_symbols(fitted).c_str());
  const std::string shown = escape_symbols(clean);
  // A blank text gets no tooltip.
  box->copy_tooltip(trim(clean).empty() ? nullptr : shown.c_str());
  box->redraw();
}

void on_press(Fl_Button* button, std::function<void()> action) {
  // A button not made by `make_button` gets no action.
  if (auto* kit = dynamic_cast<KitButton*>(button)) kit->action = std::move(action);
}

void style_button(Fl_Button* button, ButtonStyle style) {
  // The inactive style deactivates the button, while the other two styles activate it, so
  // restyling also decides whether presses are taken.
  switch (style) {
    case ButtonStyle::plain:
      button->box(FL_THIN_UP_BOX);
      button->down_box(FL_THIN_DOWN_BOX);
      button->color(kPlainButton);
      button->selection_color(kPlainButton);
      button->labelcolor(kPlainLabel);
      button->activate();
      break;
    case ButtonStyle::warning:
      button->box(FL_BORDER_BOX);
      button->down_box(FL_BORDER_BOX);
      button->color(kBackground);
      button->selection_color(kBackground);
      button->labelcolor(kWarning);
      button->activate();
      break;
    case ButtonStyle::inactive:
      button->box(FL_THIN_UP_BOX);
      button->down_box(FL_THIN_DOWN_BOX);
      button->color(kInactiveButton);
      button->selection_color(kInactiveButton);
      button->labelcolor(kInactiveLabel);
      button->deactivate();
      break;
  }
  button->redraw();
}

Fl_Button* make_button(int x, int y, int w, int h, std::string_view label, ButtonStyle style) {
  auto* button = new KitButton(x, y, w, h);
  button->copy_label(escape_symbols(label).c_str());
  button->labelsize(13);
  style_button(button, style);
  return button;
}

void relabel(Fl_Button* button, std::string_view label) {
  const std::string shown = escape_symbols(label);
  button->copy_label(shown.c_str());
  // A progress word longer than its button ("Not installed" in a 74-pixel Join) steps down a
  // size or three rather than losing its ends.
  int size = 13;
  // The size shrinks one step at a time from 13, never below 10, while the label is wider than the
  // button minus 8. A 74-pixel button allows 66 pixels.
  for (fl_font(button->labelfont(), size); size > 10 && fl_width(shown.c_str()) > button->w() - 8;
       fl_font(button->labelfont(), size)) {
    --size;
  }
  button->labelsize(size);
  button->redraw();
  // The label is flushed at once when the window is shown, so it appears even if the caller then
  // blocks.
  if (Fl_Window* w = button->window(); w != nullptr && w->shown()) Fl::flush();
}

Fl_Scroll* make_list(int x, int y, int w, int h) {
  auto* list = new Fl_Scroll(x, y, w, h);
  list->type(Fl_Scroll::VERTICAL);
  list->box(FL_THIN_DOWN_BOX);
  list->color(kListBox);
  // Row layouts subtract this 13-pixel scrollbar width from their band widths.
  list->scrollbar_size(13);
  list->scrollbar.box(FL_FLAT_BOX);
  list->scrollbar.color(kListBox);
  list->scrollbar.selection_color(kSlider);
  return list;
}

void make_list_resizable(Fl_Window* window, Fl_Scroll* list, int min_height) {
  window->resizable(list);
  // The width is fixed at its current value, and a maximum height of 0 leaves growth unlimited.
  window->size_range(window->w(), min_height, window->w(), 0);
}

Fl_Box* heading(std::string_view text, int size) {
  return plain_label(16, 12, 400, 20, text, kHeading, size);
}

Fl_Button* refresh_button(int window_width, const char* tooltip, bool reading, std::function<void()> press) {
  // Right-aligned with 16 pixels spare; in a 660-pixel window it sits at x 554.
  Fl_Button* refresh = make_button(window_width - 16 - 90, 8, 90, 26, "Refresh");
  refresh->tooltip(tooltip);
  on_press(refresh, std::move(press));
  // While a read runs, the new button starts out as Reading… and greyed.
  if (reading) {
    relabel(refresh, "Reading…");
    refresh->deactivate();
  }
  return refresh;
}

void show_reading(Fl_Window* window, Fl_Button* refresh, const std::function<void()>& head, int label_width) {
  // Once a Refresh button exists, it alone shows the read. The window is cleared and rebuilt only
  // when there is none.
  if (refresh != nullptr) {
    relabel(refresh, "Reading…");
    refresh->deactivate();
    return;
  }
  clear_window(window);
  window->begin();
  head();
  plain_label(28, 56, label_width, 18, "loading…", kSecondary, 13);
  window->end();
  window->redraw();
}

}  // namespace vey::ui
