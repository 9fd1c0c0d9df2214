#pragma once
// The window kit every window is built from: one palette, one window class and icon, the button
// and list styles, the label for outside text, and the small operations windows share. Every
// call here belongs on the user-interface thread.
#include <FL/Enumerations.H>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vey/core/result.h"

class Fl_Box;
class Fl_Button;
class Fl_RGB_Image;
class Fl_Scroll;
class Fl_Window;

namespace vey::ui {

// Palette.
inline const Fl_Color kBackground = fl_rgb_color(0x4C, 0x58, 0x44);
inline const Fl_Color kHeading = FL_WHITE;
inline const Fl_Color kSecondary = fl_rgb_color(0xA0, 0xAA, 0x95);
inline const Fl_Color kValue = fl_rgb_color(0xE6, 0xEC, 0xDD);
// Muted notes and errors are the lightest shades of their hues that small text needs on the
// background: 3:1 for notes, 4.5:1 for errors, which must be read.
inline const Fl_Color kMuted = fl_rgb_color(0x9B, 0xA7, 0x9A);
inline const Fl_Color kWarning = fl_rgb_color(0xC9, 0xA2, 0x27);
inline const Fl_Color kError = fl_rgb_color(0xFF, 0xB6, 0xB2);
inline const Fl_Color kListBox = fl_rgb_color(0x3E, 0x48, 0x38);
inline const Fl_Color kBand = fl_rgb_color(0x46, 0x51, 0x3F);

// The window class "vey" and the program icon for every window shown from now on. Returns the
// icon (none when it could not be drawn) for windows already on screen.
const Fl_RGB_Image* install_window_defaults();

// A modal box titled "vey — {title}": the title as heading, the text wrapped to the box (it
// grows up to its height limit, then scrolls), "Copy" for the whole text, an optional action and
// "OK". Runs a nested event loop; true exactly when the action was pressed.
bool message_box(bool warning, std::string_view title, std::string_view text,
                 std::optional<std::string_view> action = std::nullopt);

// Starts "xdg-open {url}" without a shell and without waiting. Fails only when it cannot start.
// (Result<void> rather than Status: Xlib defines Status as a macro.)
Result<void> open_url(const std::string& url);

// Puts `text` on the clipboard (not the selection) and relabels `button` "Copied". An empty
// text does nothing at all.
void copy_to_clipboard(std::string_view text, Fl_Button* button);

// Relabels and deactivates `button`, then runs `action` from a one-shot timer 0.05 s later, so
// the progress word is painted before the work blocks the thread.
void defer(Fl_Button* button, std::string_view progress, std::function<void()> action);

// Centres the window across the work area of the screen under the pointer, a third of the way
// down. A work area without size leaves the window where it is.
void place(Fl_Window* window);

// A left-aligned label for the program's own words.
Fl_Box* plain_label(int x, int y, int w, int h, std::string_view text, Fl_Color color, int size);
// A column of the program's own lines, one plain_label of height `h` every `step` pixels from
// `y`; gives the y below the last line.
int plain_lines(int x, int y, int w, int h, int step, std::initializer_list<std::string_view> lines, Fl_Color color,
                int size);
// The label for every text from outside the program: cleaned, "@" shown as written, cut to its
// box with "…" (unless the box wraps), and the whole text as tooltip unless it is blank.
Fl_Box* data_label(int x, int y, int w, int h, std::string_view text, Fl_Color color, int size);
// Gives a data label new text from outside the program, with the same rules, and redraws it.
void set_data_text(Fl_Box* box, std::string_view text);

// Inactive buttons, whatever their style, are drawn in the kit's inactive colours.
enum class ButtonStyle { plain, warning, inactive };
// Runs `action` when pressed. The action may rebuild the window that holds the button.
void on_press(Fl_Button* button, std::function<void()> action);
Fl_Button* make_button(int x, int y, int w, int h, std::string_view label, ButtonStyle style = ButtonStyle::plain);
void style_button(Fl_Button* button, ButtonStyle style);
// Sets a button's label (copied) and repaints it at once.
void relabel(Fl_Button* button, std::string_view label);

// A scrolling list at `x`,`y` with only a vertical scrollbar; rows go inside in window
// coordinates. Call end() on it when the rows are in.
Fl_Scroll* make_list(int x, int y, int w, int h);
// Makes `list` the window's resizable part: fixed width, height at least `min_height`.
void make_list_resizable(Fl_Window* window, Fl_Scroll* list, int min_list_height);

// The heading of a window: white, at 16,12.
Fl_Box* heading(std::string_view text, int size = 16);

// One read at a time for a window that reads what it shows: a read asked for while one runs is
// run once, after it.
class ReadGate {
 public:
  // True when the read may start now; otherwise it is remembered for when this one ends.
  bool begin() {
    if (running_) {
      again_ = true;
      return false;
    }
    running_ = true;
    return true;
  }
  // The read ended; true when another was asked for meanwhile.
  bool end() {
    running_ = false;
    return std::exchange(again_, false);
  }
  bool running() const { return running_; }

 private:
  bool running_ = false;
  bool again_ = false;
};

// The Refresh button at the top right of a window `window_width` wide that reads what it shows:
// pressing it reads again; while `reading`, it says "Reading…" and takes no press.
Fl_Button* refresh_button(int window_width, const char* tooltip, bool reading, std::function<void()> press);
// A read starts in such a window. Once it has a Refresh button, that button rests as above; before
// its first answer, the window shows what `head` draws and "loading…" in place.
void show_reading(Fl_Window* window, Fl_Button* refresh, const std::function<void()>& head, int label_width);

}  // namespace vey::ui
