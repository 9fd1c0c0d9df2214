// vey-gui: the desktop window client. Everything runs on this one thread; the start-up reads
// happen after the main window is on screen, with the toolkit's events handled between them.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <csignal>
#include <cstdio>
#include <string>

#include "vey/core/env.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/core/platform.h"
#include "vey/ui/startup.h"
#include "vey/ui/windows.h"

namespace {

void say(const std::string& line) {
  const std::string text = "vey-gui: " + line + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Lets the toolkit draw and take events; true when the player has closed the main window.
bool settle(const vey::ui::Shell& shell) {
  Fl::check();
  return shell.closed();
}

void check_newer(vey::ui::Shell& shell, const std::string& host, vey::net::OriginClient& client) {
  std::optional<std::string> theirs = vey::ui::newer_client(host, client);
  if (!theirs) return;
  const std::string ours(vey::net::kClientVersion);
  shell.show_newer(ours, *theirs);
  say("client " + ours + " — " + *theirs + " is published at " + host + "/download.html");
  const std::string url = host + "/download.html";
  const bool open = vey::ui::message_box(
      false, "A newer vey is published",
      *theirs + " is out — this is " + ours + ".\n\nGet it at " + url +
          ", or from your package manager\nif you installed it there.\n\nThis program does not replace itself: a "
          "binary that rewrites\nitself would need absolute trust, so the swap happens in the\nopen, where you can "
          "see it.",
      "Open the download page");
  if (!open) return;
  if (auto opened = vey::ui::open_url(url); !opened) {
    vey::ui::message_box(true, "Could not open a browser", opened.error() + "\n\nOpen it yourself:\n" + url);
  }
}

}  // namespace

int main() {
  // Games and the URL opener are started and never waited for; let the system reap them.
  struct sigaction reap {};
  reap.sa_handler = SIG_DFL;
  reap.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &reap, nullptr);

  const vey::Environment env = vey::Environment::process();
  const vey::ui::StartupSettings settings = vey::ui::read_startup(env, VEY_DEFAULT_ORIGIN);
  vey::net::OriginClient client(env);
  // Start-up reads get the quick limit on both agents: the windows are already up, and a read
  // that hangs must not keep them from answering for a minute.
  vey::net::OriginClient startup(env, vey::net::AgentLimits{.normal_seconds = 4, .quick_seconds = 4});
  vey::ui::App app(settings.host, settings.install_root, std::string(vey::built_platform_tag()), client, startup);
  app.say = say;

  Fl::lock();
  Fl_Window::default_xclass("vey");

  vey::ui::Shell shell(app, settings.has_keystore);
  Fl_Double_Window* main_window = shell.main();
  const int home_x = main_window->x();
  const int home_y = main_window->y();
  vey::ui::place(main_window);
  main_window->show();
  // Painted before any read starts, so the player sees the program at once.
  main_window->wait_for_expose();
  // The icon's picture decoder is loaded only now, after the first paint.
  if (const Fl_RGB_Image* icon = vey::ui::install_window_defaults()) main_window->icon(icon);
  if (settle(shell)) return 0;

  vey::ui::ServersWindow servers(app);
  servers.load(startup, client);
  if (settle(shell)) return 0;

  vey::ui::GamesWindow games(app);
  vey::ui::StoreWindow store(app, games);
  store.load(startup);
  if (settle(shell)) return 0;
  games.load(startup);

  // Connected before the toolkit next looks at its events, so a press made during the last read
  // is not lost.
  const int dx = main_window->x() - home_x;
  const int dy = main_window->y() - home_y;
  for (Fl_Double_Window* w : {servers.window(), shell.account(), shell.signing(), shell.about()}) {
    w->position(w->x() + dx, w->y() + dy);
  }
  shell.connect(games.window(), store.window(), servers.window());
  if (settle(shell)) return 0;

  if (!settings.has_keystore) shell.account()->show();
  check_newer(shell, settings.host, startup);
  if (shell.closed()) return 0;

  Fl::run();
  return 0;
}
