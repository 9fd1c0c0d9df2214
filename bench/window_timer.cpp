// Times a window program from process start until its window named TITLE is mapped and
// painted (a pixel inside it shows the expected colour), then optionally reports its peak
// memory once it has settled, or how long it takes to end after a window-manager close.
//
//   window_timer --title vey --color 4C5844 [--runs N] [--settle-ms MS] [--close] -- program args…
//                [--- program args…]
// With several programs the runs alternate between them, so a machine that slows down or speeds
// up during the run weighs on every program alike.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so each child inherits this process's environment, including the DISPLAY
// that XOpenDisplay(nullptr) reads.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Depth-first search from w. A window matches only when its name equals title exactly and it is
// viewable; otherwise its children are searched and the first match wins. Returns 0 when nothing
// matches.
Window find_named(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    const bool match = title == name;
    XFree(name);
    if (match) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable) return w;
    }
  }
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  // A window that vanishes during the walk makes XQueryTree fail, which ends this branch with 0.
  if (XQueryTree(d, w, &root_ret, &parent, &children, &n) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && found == 0; ++i) found = find_named(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Reads one pixel at (4,4) and compares its low 24 bits with rgb as 0xRRGGBB, which holds for a
// 24-bit TrueColor visual; a null image, for example from an unmapped or tiny window, counts as
// not painted.
bool painted(Display* d, Window w, unsigned long rgb) {
  XImage* img = XGetImage(d, w, 4, 4, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  const unsigned long px = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return px == rgb;
}

// VmHWM is the peak resident set in kB; strtol skips the spaces after the tag. The result is -1
// when the process or the line is gone.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Sends the WM_DELETE_WINDOW message a window manager would send; XFlush pushes it out now instead
// of at the next request.
void send_close(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// Windows seen in the tree can be destroyed between calls; the default Xlib handler would end this
// process on the resulting errors.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "vey";
  unsigned long color = 0x4C5844;
  int runs = 10, settle_ms = 0;
  bool close = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    std::string a = argv[i];
    if (a == "--title")
      title = argv[++i];
    else if (a == "--color")
      color = std::strtoul(argv[++i], nullptr, 16);
    else if (a == "--runs")
      runs = std::atoi(argv[++i]);
    else if (a == "--settle-ms")
      settle_ms = std::atoi(argv[++i]);
    else if (a == "--close")
      close = true;
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: window_timer [options] -- program args…\n");
    return 2;
  }
  // Each "---" starts a new program: "-- a x --- b" gives {a, x} and {b}. Every list then gets the
  // terminating nullptr that posix_spawn needs.
  std::vector<std::vector<char*>> programs(1);
  for (int k = i + 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "---") == 0) {
      programs.emplace_back();
      continue;
    }
    programs.back().push_back(argv[k]);
  }
  for (auto& p : programs) p.push_back(nullptr);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "window_timer: no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);

  struct Stats {
    std::vector<double> times, closes;
    long peak = -1;
  };
  std::vector<Stats> stats(programs.size());
  // Programs form the inner loop, so the runs go a, b, a, b.
  for (int run = 0; run < runs; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      Stats& st = stats[p];
      char** program = programs[p].data();
      // The clock starts before the spawn, so spawning counts toward the time.
      const auto start = Clock::now();
      pid_t pid = -1;
      // posix_spawn does no PATH search, so program[0] must be a path.
      if (posix_spawn(&pid, program[0], nullptr, nullptr, program, environ) != 0) return 1;
      Window w = 0;
      // The window is searched for until found, then only its paint is checked, every 0.5 ms;
      // after 120 s the elapsed time is recorded anyway.
      while (Clock::now() - start < std::chrono::seconds(120)) {
        if (w == 0) w = find_named(d, DefaultRootWindow(d), title);
        if (w != 0 && painted(d, w, color)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      st.times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (settle_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
        // The kept peak is the largest over all runs.
        st.peak = std::max(st.peak, peak_kib(pid));
      }
      bool ended = false;
      if (close && w != 0) {
        const auto asked = Clock::now();
        send_close(d, w);
        while (Clock::now() - asked < std::chrono::seconds(120)) {
          // A return of pid means the child has ended and has been reaped, so it must not be
          // killed.
          if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended = true;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        st.closes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      }
      // Children that were not closed, or did not end in time, are killed and reaped, so the next
      // run starts alone.
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    Stats& st = stats[p];
    const char* name = programs[p][0];
    // The median is the element at size/2: for 10 runs that is index 5, the upper of the middle
    // pair.
    std::sort(st.times.begin(), st.times.end());
    double sum = 0;
    for (double t : st.times) sum += t;
    std::printf("%s: mapped and painted  median %.1f ms  mean %.1f ms  (%d runs)\n", name,
                st.times[st.times.size() / 2], sum / static_cast<double>(st.times.size()), runs);
    if (st.peak >= 0) std::printf("%s: peak memory %ld KiB after %d ms\n", name, st.peak, settle_ms);
    if (!st.closes.empty()) {
      std::sort(st.closes.begin(), st.closes.end());
      std::printf("%s: closed %.1f ms after the close request (median of %zu)\n", name, st.closes[st.closes.size() / 2],
                  st.closes.size());
    }
  }
  XCloseDisplay(d);
  return 0;
}
