#pragma once
// Runs vey-gui on a private X server and drives it the way a player would: xdotool finds
// windows and clicks, xclip reads the clipboard, ImageMagick keeps screenshots.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vey::testing {

// An Xvfb server on the first free display number, stopped when this goes.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // ":N"

 private:
  std::string name_;
  pid_t pid_ = -1;
};

struct WindowBox {
  int x = 0, y = 0, w = 0, h = 0;
};

// One running vey-gui, its standard error collected in a file.
class GuiSession;
// Ends the program as the main window's close button does, and expects it to exit cleanly.
void close_main(GuiSession& gui);

class GuiSession {
 public:
  GuiSession(const VirtualDisplay& display, std::map<std::string, std::string> env, const std::filesystem::path& work);
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  // The first visible window whose title matches the pattern, waiting up to `wait`.
  std::optional<std::string> find_window(const std::string& pattern,
                                         std::chrono::milliseconds wait = std::chrono::seconds(40)) const;
  // True once no visible window matches, waiting up to `wait`.
  bool window_gone(const std::string& pattern, std::chrono::milliseconds wait = std::chrono::seconds(40)) const;
  WindowBox geometry(const std::string& window) const;
  void click(const std::string& window, int x, int y) const;
  // Raises the window and moves the pointer to `x`,`y` inside it, pressing nothing.
  void point(const std::string& window, int x, int y) const;
  // Clicks where the pointer is. (Moving it with --sync to where it already is can stall.)
  void press() const;
  void key(const std::string& window, const std::string& keysym) const;
  // Gives the window the keyboard focus and types `text` into whatever has the focus inside it;
  // each line feed is a press of Return.
  void type(const std::string& window, const std::string& text) const;
  // Unmaps the window and maps it again, as iconifying and restoring it would.
  void reveal_again(const std::string& window) const;
  // True when the window carries an icon for the window manager (_NET_WM_ICON).
  bool has_icon(const std::string& window) const;
  // Sends WM_DELETE_WINDOW, as a window manager's close button would.
  void close(const std::string& window) const;
  // Saves a screenshot of the window as {artefacts}/{name}.png and returns its path.
  std::filesystem::path screenshot(const std::string& window, const std::string& name) const;
  // Clicks `x`,`y` in the window and returns the text that click put on the clipboard (empty when
  // nothing was copied within `wait`).
  std::string copy_by_click(const std::string& window, int x, int y,
                            std::chrono::milliseconds wait = std::chrono::seconds(20)) const;

  // Standard error so far; waits up to `wait` for `needle` when one is given.
  std::string err(const std::string& needle = "", std::chrono::milliseconds wait = std::chrono::seconds(40)) const;
  // Waits for the program to end; its exit status, or none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds wait = std::chrono::seconds(40));

 private:
  std::string tool(const std::string& program, std::vector<std::string> args) const;
  // True when the pointer is already at `x`,`y` inside the window.
  bool pointer_at(const std::string& window, int x, int y) const;
  const VirtualDisplay& display_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
};

// Pixels of a screenshot in the error colour, so a test can see that an error line is drawn
// without reading it.
std::size_t error_pixels(const std::filesystem::path& png);

struct Rgb {
  int r = 0, g = 0, b = 0;
};
// The pixels of a rectangle of a screenshot, row by row.
std::vector<Rgb> pixels(const std::filesystem::path& png, const WindowBox& area);
// The contrast ratio of two colours as the web accessibility guidelines define it (1 to 21).
double contrast(Rgb a, Rgb b);
// The contrast of the text drawn in a rectangle of a screenshot: its commonest colour is the
// background, the pixel furthest from it is the text (anti-aliased edges lie in between).
double text_contrast(const std::filesystem::path& png, const WindowBox& area);

// Where screenshots are kept.
std::filesystem::path artefact_dir();

}  // namespace vey::testing
