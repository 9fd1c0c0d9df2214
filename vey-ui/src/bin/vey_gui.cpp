// vey-gui: the desktop window client. This thread only draws and takes events: origin reads,
// installs and verifies run on workers and hand their results back through the toolkit's awake
// queue. The door runs threads of its own.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vey/broker/door.h"
#include "vey/broker/door_context.h"
#include "vey/broker/signer_state.h"
#include "vey/broker/socket_path.h"
#include "vey/core/env.h"
#include "vey/core/platform.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/process.h"
#include "vey/ui/account_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/ui/startup.h"
#include "vey/ui/windows.h"
#include "vey/ui/workers.h"

namespace {

// Event lines name what the origin wrote (slugs, shard names): one cleaned line each.
void say(const std::string& line) {
  const std::string text = "vey-gui: " + vey::sanitize_line(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Lets the toolkit draw and take events; true when the player has closed the main window.
bool settle(const vey::ui::Shell& shell) {
  Fl::check();
  return shell.closed();
}

// Starts this program again with the same arguments; returns only when that failed.
std::string restart(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "cannot find this program: " + ec.message();
  std::vector<std::string> words{self.string()};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  if (auto started = vey::depot::start_command(words); !started) {
    return "could not start " + self.string() + ": " + started.error();
  }
  std::fflush(stderr);
  std::exit(0);
}

// The dialog keeps its general words and adds what actually went wrong; it offers the restart only
// when one can help, as it cannot when the socket path itself is unusable.
void offer_restart(int argc, char** argv, const std::string& error, bool restart_helps) {
  const std::string text =
      "Games will still install and start — they will just play anonymously,\nbecause nothing can ask this launcher "
      "who is playing or for a signature.\n\nThe usual cause is another copy of vey already running.\n\nNothing "
      "retries this while the program is open, so a restart is the fix.\n\nWhat went wrong:\n" +
      error;
  if (!restart_helps) {
    vey::ui::message_box(true, "The game door did not open",
                         text +
                             "\n\nA restart would meet the same error: the socket path comes from "
                             "VEY_LAUNCHER_SOCKET, or else XDG_RUNTIME_DIR or HOME. Change it, then start vey "
                             "again.");
    return;
  }
  const bool pressed = vey::ui::message_box(true, "The game door did not open", text, "Restart vey now");
  if (!pressed) return;
  const std::string message = restart(argc, argv);
  vey::ui::message_box(true, "Could not restart", message + "\n\nClose this program and start it again yourself.");
}

// Asks the origin on a worker whether a newer client is published; says so when it is.
void check_newer(vey::ui::Shell& shell, const std::string& host, vey::ui::Workers& workers) {
  workers.run<std::optional<std::string>>(
      [host](vey::net::OriginClient& client, const vey::CancelToken&) { return vey::ui::newer_client(host, client); },
      [&shell, host](std::optional<std::string> theirs) {
        if (!theirs) return;
        const std::string ours(vey::net::kClientVersion);
        shell.show_newer(ours, *theirs);
        say("client " + ours + " — " + *theirs + " is published at " + host + "/download.html");
        const std::string url = host + "/download.html";
        vey::ui::later([theirs = *theirs, ours, url] {
          const bool open = vey::ui::message_box(
              false, "A newer vey is published",
              theirs + " is out — this is " + ours + ".\n\nGet it at " + url +
                  ", or from your package manager\nif you installed it there.\n\nThis program does not replace "
                  "itself: a binary that rewrites\nitself would need absolute trust, so the swap happens in the\nopen, "
                  "where you can see it.",
              "Open the download page");
          if (!open) return;
          if (auto opened = vey::ui::open_url(url); !opened) {
            vey::ui::message_box(true, "Could not open a browser", opened.error() + "\n\nOpen it yourself:\n" + url);
          }
        });
      });
}

// With VEY_GUI_STALLS naming a file, a timer ticks every 10 ms on the window thread once start-up
// is done, and the longest gap between two ticks (the longest time nothing could have been
// repainted) is written there at exit. For measuring, not for players.
class StallMeter {
 public:
  explicit StallMeter(std::optional<std::string> path) : path_(std::move(path)) {
    if (path_) Fl::add_timeout(kTick, tick, this);
  }
  ~StallMeter() {
    if (!path_) return;
    Fl::remove_timeout(tick, this);
    if (std::FILE* out = std::fopen(path_->c_str(), "w")) {
      std::fprintf(out, "longest gap between repaint chances: %lld ms\n", static_cast<long long>(longest_.count()));
      for (const auto& [at, gap] : long_gaps_) {
        std::fprintf(out, "gap of %lld ms ending %lld ms after the meter started\n",
                     static_cast<long long>(gap.count()), static_cast<long long>(at.count()));
      }
      std::fclose(out);
    }
  }

 private:
  static constexpr double kTick = 0.01;
  static void tick(void* data) {
    auto* self = static_cast<StallMeter*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (self->last_) {
      auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *self->last_);
      self->longest_ = std::max(self->longest_, gap);
      if (gap >= std::chrono::milliseconds(50)) {
        self->long_gaps_.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - self->start_), gap);
      }
    }
    self->last_ = now;
    Fl::repeat_timeout(kTick, tick, data);
  }
  std::optional<std::string> path_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::chrono::milliseconds longest_{0};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> long_gaps_;  // (when, how long)
};

}  // namespace

int main(int argc, char** argv) {
  // Games and the URL opener are reaped by threads that wait for them (so the windows learn when
  // a game exits); nothing is left to the system.
  struct sigaction child {};
  child.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &child, nullptr);

  // 1. Settings, the origin and the account.
  const vey::Environment env = vey::Environment::process();
  const vey::ui::StartupSettings settings = vey::ui::read_startup(env, VEY_DEFAULT_ORIGIN);
  const std::uint64_t relock_minutes = vey::ui::relock_minutes(env);
  const bool lock_screen_on = vey::ui::lock_screen_enabled(env);

  // 2. The signer state, the consent queue and the door.
  auto signer = std::make_shared<vey::broker::SignerState>(settings.keystore);
  auto door_context = std::make_shared<vey::broker::DoorContext>(settings.host, signer, env);
  std::unique_ptr<vey::broker::Door> door;
  std::optional<std::string> door_error;
  if (auto opened = vey::broker::open_door(door_context)) {
    door = std::move(*opened);
    say("the game door is open at " + door->path().string());
  } else {
    door_error = opened.error();
    say("the game door did not open (" + opened.error() +
        ") — games will still install and start, but they will play anonymously");
  }

  // 3. The toolkit, ready for a program with threads, and the workers that hand back to it.
  Fl::lock();
  Fl_Window::default_xclass("vey");
  vey::ui::Workers workers(env);
  vey::ui::App app(settings.host, settings.install_root, std::string(vey::built_platform_tag()), settings.state_dir,
                   workers);
  app.say = say;

  // 4. The lock screen.
  vey::ui::lock_screen(*signer, lock_screen_on, "unlock the account on this machine to carry on");

  // 5. The main window.
  vey::ui::Shell shell(app, settings.has_keystore);
  Fl_Double_Window* main_window = shell.main();
  const int home_x = main_window->x();
  const int home_y = main_window->y();
  vey::ui::place(main_window);
  main_window->show();
  // Painted before any read starts, so the player sees the program at once.
  main_window->wait_for_expose();
  // The expose is handled, but the toolkit draws only when it next waits: draw now, so nothing
  // below (the icon's decoder, the door's note) holds up the first paint.
  Fl::flush();
  // The icon's picture decoder is loaded only now, after the first paint.
  if (const Fl_RGB_Image* icon = vey::ui::install_window_defaults()) main_window->icon(icon);
  if (settle(shell)) return 0;

  // 6. A door that did not open, and the restart that fixes it.
  if (door_error) {
    offer_restart(argc, argv, *door_error,
                  vey::broker::check_socket_path(vey::broker::door_socket_path(env)).has_value());
  }
  if (settle(shell)) return 0;

  // 7. Every window, each reading what it shows on a worker; "loading…" shows meanwhile.
  vey::ui::ServersWindow servers(app);
  servers.load();
  vey::ui::SigningWindow signing(*signer);
  vey::ui::AccountWindow account(settings.host, workers, *signer, door_context->pairing_path, signing);
  account.account_made = [&shell] { shell.account_made(); };
  vey::ui::GamesWindow games(app);
  vey::ui::StoreWindow store(app);
  store.load();
  games.load();

  // 8. The consent poll and the relock check.
  vey::ui::ConsentTimer consent(door_context->consent, *signer);
  vey::ui::RelockCheck relock(*signer, relock_minutes, lock_screen_on, [&signing] { signing.refresh(); });
  relock.start();

  // 9. The secondary windows follow the main one.
  const int dx = main_window->x() - home_x;
  const int dy = main_window->y() - home_y;
  for (Fl_Double_Window* w : {servers.window(), account.window(), signing.window(), shell.about()}) {
    w->position(w->x() + dx, w->y() + dy);
  }
  shell.connect(games.window(), store.window(), servers.window(), account.window(), signing.window());

  // 10. No account yet: the Account window says how to make one.
  if (!settings.has_keystore) account.window()->show();
  // 11. A newer client.
  check_newer(shell, settings.host, workers);
  // Measured from here: start-up paints its windows once, before any of this.
  StallMeter stalls(env.get_non_empty("VEY_GUI_STALLS"));

  // 12. The event loop, until the main window closes; then every transfer is stopped (what an
  // install fetched stays for the next one) and the workers are joined.
  if (!shell.closed()) Fl::run();
  workers.stop();
  if (door) door->close();
  return 0;
}
