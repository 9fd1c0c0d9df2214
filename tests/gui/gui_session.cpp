/*
 * Starts an Xvfb server on a free display number, runs the program under test on it, and drives
 * its windows through xdotool, xprop, xclip and ImageMagick run as child processes, plus direct
 * Xlib calls to check the pointer, close windows and clear the clipboard. Each GuiSession holds a
 * reference to its VirtualDisplay and reads its name for DISPLAY, so the display must outlive
 * every session. Every waiting helper polls until a deadline instead of blocking. The program's
 * standard error goes to a file that err() rereads, and screenshots are parsed from ImageMagick's
 * text output into colours for pixel counts and contrast ratios.
 */
#include "gui_session.h"

// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "vey/testing/process.h"

extern char** environ;

namespace vey::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts words[0] by absolute path, since posix_spawn does no PATH search, with exactly the given
// environment: stdin and stdout go to /dev/null and stderr is truncated into err_file. words must
// not be empty. Throws when the start fails.
pid_t spawn(const std::vector<std::string>& words, const std::map<std::string, std::string>& env,
            const fs::path& err_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // env_text is not resized after this loop, so these pointers into its strings stay valid until
  // posix_spawn has copied them.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + words[0]);
  return pid;
}

// Sends SIGTERM, then polls up to 100 times at 20 ms (about 2 s) before SIGKILL and a blocking
// wait, so the child is reaped either way. A pid of zero or below means nothing is running, as
// after wait_exit or before a start.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Creates the directory on every call, so a screenshot can be written into it without setup.
fs::path artefact_dir() {
  fs::path dir = VEY_GUI_ARTEFACTS;
  fs::create_directories(dir);
  return dir;
}

// -noreset: by default the server resets whenever its last client leaves, and a program that
// connects during the reset is turned away.
VirtualDisplay::VirtualDisplay() {
  // Tries display numbers 90 to 189, skipping any that already has a lock file or a socket.
  for (int n = 90; n < 190; ++n) {
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
      continue;
    }
    name_ = ":" + std::to_string(n);
    pid_ =
        spawn({"/usr/bin/Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {}, "/dev/null");
    // Waits up to 200 × 25 ms (5 s) for the socket to appear and a connection to succeed. Only
    // then is the display usable.
    for (int i = 0; i < 200; ++i) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        if (Display* d = XOpenDisplay(name_.c_str())) {
          XCloseDisplay(d);
          return;
        }
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // lost a race for the number
      std::this_thread::sleep_for(25ms);
    }
    // Also reached after a time-out; the process is reaped and the next number is tried.
    stop(pid_);
    pid_ = -1;
  }
  throw std::runtime_error("no X display could be started");
}

VirtualDisplay::~VirtualDisplay() {
  stop(pid_);
}

GuiSession::GuiSession(const VirtualDisplay& display, std::map<std::string, std::string> env, const fs::path& work)
    : display_(display), err_path_(work / "vey-gui.err") {
  // Overrides any DISPLAY the caller passed, so the program always lands on this server.
  env["DISPLAY"] = display.name();
  // Only matters in the sanitizer build.
  env["LSAN_OPTIONS"] = std::string("suppressions=") + VEY_GUI_LSAN_SUPPRESSIONS + ":print_suppressions=0";
  pid_ = spawn({VEY_GUI_BINARY}, env, err_path_);
}

GuiSession::~GuiSession() {
  stop(pid_);
}

// Runs a helper with only DISPLAY and a fixed PATH and a 20 s limit. It returns stdout only on
// exit status 0, so a failed run looks the same to callers as no output.
std::string GuiSession::tool(const std::string& program, std::vector<std::string> args) const {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = {{"DISPLAY", display_.name()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  options.timeout = 20s;
  ProcessResult r = run_process(program, options);
  return r.status == 0 ? r.out : std::string();
}

// The do-while searches at least once, even with a zero wait. xdotool prints one window id per
// line, and the first id is returned.
std::optional<std::string> GuiSession::find_window(const std::string& pattern, std::chrono::milliseconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    std::string out = tool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", pattern});
    // An empty first line (end == 0) counts as not found.
    if (std::size_t end = out.find('\n'); end != std::string::npos && end > 0) return out.substr(0, end);
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

bool GuiSession::window_gone(const std::string& pattern, std::chrono::milliseconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    // Empty output, including a failed run, counts as gone.
    if (tool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", pattern}).empty()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Parses the KEY=value lines of --shell output. For example, "WIDTH=560" sets w to 560. Keys that
// do not appear stay 0, and a non-numeric value makes stoi throw.
WindowBox GuiSession::geometry(const std::string& window) const {
  std::string out = tool("/usr/bin/xdotool", {"getwindowgeometry", "--shell", window});
  WindowBox box;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto value = [&](const char* key) { return std::stoi(line.substr(std::string(key).size())); };
    if (line.starts_with("X=")) box.x = value("X=");
    if (line.starts_with("Y=")) box.y = value("Y=");
    if (line.starts_with("WIDTH=")) box.w = value("WIDTH=");
    if (line.starts_with("HEIGHT=")) box.h = value("HEIGHT=");
  }
  return box;
}

// Turns the window-relative point into root coordinates and compares it with the pointer's root
// position, on a connection of its own. The window id is parsed by stoul, which throws on
// non-numbers.
bool GuiSession::pointer_at(const std::string& window, int x, int y) const {
  Display* d = XOpenDisplay(display_.name().c_str());
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  int root_x = 0, root_y = 0, pointer_x = 0, pointer_y = 0, window_x = 0, window_y = 0;
  Window child = 0, pointer_root = 0, pointer_child = 0;
  unsigned mask = 0;
  const bool at =
      XTranslateCoordinates(d, std::stoul(window), root, x, y, &root_x, &root_y, &child) != 0 &&
      XQueryPointer(d, root, &pointer_root, &pointer_child, &pointer_x, &pointer_y, &window_x, &window_y, &mask) != 0 &&
      pointer_x == root_x && pointer_y == root_y;
  XCloseDisplay(d);
  return at;
}

void GuiSession::point(const std::string& window, int x, int y) const {
  // No window manager runs here: windows stack in the order they were mapped, so bring this
  // one up before pointing inside it.
  tool("/usr/bin/xdotool", {"windowraise", window});
  // A --sync move waits for the pointer to move, so one to where it already is (the same spot in
  // the window of a program started again) would sit out xdotool's own time limit.
  if (pointer_at(window, x, y)) return;
  // With --window, x and y are relative to the window's origin.
  tool("/usr/bin/xdotool", {"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)});
}

// point raises the window and places the pointer first; press then clicks wherever the pointer is.
void GuiSession::click(const std::string& window, int x, int y) const {
  point(window, x, y);
  press();
}

void GuiSession::press() const {
  tool("/usr/bin/xdotool", {"click", "1"});
}

void GuiSession::reveal_again(const std::string& window) const {
  // --sync makes each step wait, so the map cannot overtake the unmap.
  tool("/usr/bin/xdotool", {"windowunmap", "--sync", window});
  tool("/usr/bin/xdotool", {"windowmap", "--sync", window});
}

bool GuiSession::has_icon(const std::string& window) const {
  // Any other output, including the empty string from a failed run, gives false.
  return tool("/usr/bin/xprop", {"-id", window, "_NET_WM_ICON"}).starts_with("_NET_WM_ICON(CARDINAL) =");
}

void GuiSession::key(const std::string& window, const std::string& keysym) const {
  tool("/usr/bin/xdotool", {"key", "--window", window, keysym});
}

// Types the text one line at a time. For example, "ab\ncd" gives type "ab", Return, type "cd".
// "ab\n" gives type "ab", Return, and then an empty segment that types nothing. Empty text does
// nothing after the focus.
void GuiSession::type(const std::string& window, const std::string& text) const {
  tool("/usr/bin/xdotool", {"windowraise", window});
  tool("/usr/bin/xdotool", {"windowfocus", "--sync", window});
  // A line feed is pressed as Return: xdotool types it as a key the toolkit's inputs ignore.
  std::size_t start = 0;
  // Using <= lets the loop reach the empty segment after a trailing line feed, where end == size
  // ends it.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) tool("/usr/bin/xdotool", {"type", "--delay", "30", text.substr(start, end - start)});
    if (end == text.size()) break;
    tool("/usr/bin/xdotool", {"key", "Return"});
    start = end + 1;
  }
}

// +repage drops the crop offset, -depth 8 makes channels 0 to 255, and txt:- prints one line per
// pixel. A failed convert yields an empty vector.
std::vector<Rgb> pixels(const fs::path& png, const WindowBox& area) {
  ProcessOptions options;
  options.args = {png.string(),
                  "-crop",
                  std::to_string(area.w) + "x" + std::to_string(area.h) + "+" + std::to_string(area.x) + "+" +
                      std::to_string(area.y),
                  "+repage",
                  "-depth",
                  "8",
                  "txt:-"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.timeout = 20s;
  ProcessResult r = run_process("/usr/bin/convert", options);
  std::vector<Rgb> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // "x,y: (r,g,b)  #RRGGBB  ..."
    const std::size_t open = line.find(": (");
    // Skips lines without a colour tuple, such as ImageMagick's header line.
    if (open == std::string::npos) continue;
    Rgb c;
    if (std::sscanf(line.c_str() + open + 3, "%d,%d,%d", &c.r, &c.g, &c.b) == 3) out.push_back(c);
  }
  return out;
}

std::size_t error_pixels(const fs::path& png) {
  // The error colour is #FFB6B2; nothing else in the palette is that pink.
  const std::vector<Rgb> all = pixels(png, {0, 0, 10000, 10000});
  return static_cast<std::size_t>(std::ranges::count_if(
      all, [](const Rgb& c) { return c.r > 235 && c.g > 160 && c.g < 205 && c.b > 155 && c.b < 200; }));
}

// Per-channel sRGB linearisation and relative luminance, then (lighter + 0.05) / (darker + 0.05).
// White on black gives 1.05 / 0.05 = 21, and equal colours give 1.
double contrast(Rgb a, Rgb b) {
  auto luminance = [](Rgb c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double text_contrast(const fs::path& png, const WindowBox& area) {
  const std::vector<Rgb> all = pixels(png, area);
  // 0 makes any "at least 3:1" expectation fail when nothing could be read.
  if (all.empty()) return 0;
  std::map<std::tuple<int, int, int>, int> counts;
  for (const Rgb& c : all) ++counts[{c.r, c.g, c.b}];
  // On a tie, max_element keeps the first maximum, which is the smallest colour in the map's
  // (r,g,b) order.
  const auto commonest = std::ranges::max_element(counts, {}, [](const auto& kv) { return kv.second; })->first;
  const Rgb background{std::get<0>(commonest), std::get<1>(commonest), std::get<2>(commonest)};
  // Starts at 1, the ratio of the background to itself.
  double best = 1;
  for (const Rgb& c : all) best = std::max(best, contrast(c, background));
  return best;
}

// Sends a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW straight to the window. If the
// display cannot be opened, it returns without doing anything.
void GuiSession::close(const std::string& window) const {
  Display* d = XOpenDisplay(display_.name().c_str());
  if (d == nullptr) return;
  const Window w = std::stoul(window);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

fs::path GuiSession::screenshot(const std::string& window, const std::string& name) const {
  fs::path file = artefact_dir() / (name + ".png");
  // Without a window manager there is no compositing: a covered window photographs as whatever
  // covers it. Bring it up and let it repaint first.
  tool("/usr/bin/xdotool", {"windowraise", window});
  // Gives the raised window time to repaint before import captures it.
  std::this_thread::sleep_for(300ms);
  tool("/usr/bin/import", {"-window", window, file.string()});
  return file;
}

std::string GuiSession::copy_by_click(const std::string& window, int x, int y, std::chrono::milliseconds wait) const {
  // The click only queues events: the program takes the clipboard when it gets to them. Empty the
  // clipboard first, so that whatever text turns up afterwards is what this click copied.
  if (Display* d = XOpenDisplay(display_.name().c_str()); d != nullptr) {
    // Setting the owner to None (0) drops the clipboard, so xclip reads nothing until the program
    // claims it. XSync makes this take effect before the click is sent.
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), 0, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  click(window, x, y);
  const auto until = std::chrono::steady_clock::now() + wait;
  // Read once before the deadline is checked, so a zero wait still reads the clipboard.
  std::string text = tool("/usr/bin/xclip", {"-selection", "clipboard", "-o"});
  while (text.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    text = tool("/usr/bin/xclip", {"-selection", "clipboard", "-o"});
  }
  return text;
}

std::string GuiSession::err(const std::string& needle, std::chrono::milliseconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::string text = read_all(err_path_);
  // An empty needle returns the current text at once. If the needle never appears, the text is
  // returned anyway, so the caller's check can print it.
  while (!needle.empty() && text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    text = read_all(err_path_);
  }
  return text;
}

std::optional<int> GuiSession::wait_exit(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    int status = 0;
    // A WNOHANG poll. Setting pid_ to -1 after reaping makes the destructor's stop skip the
    // process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by a signal is reported as -1.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(25ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// ASSERT_TRUE in this void helper returns only from close_main, not from the calling test. The
// anchored pattern matches a title of exactly "vey".
void close_main(GuiSession& gui) {
  auto main = gui.find_window("^vey$");
  ASSERT_TRUE(main);
  gui.close(*main);
  EXPECT_EQ(gui.wait_exit(), 0) << gui.err();
}

}  // namespace vey::testing
