#pragma once
// The windows of the desktop client. Each is built once and shown or hidden; Games and Store
// rebuild their contents in place when reloaded.
#include <memory>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/ui/app.h"
#include "vey/ui/games_list.h"
#include "vey/ui/servers_load.h"
#include "vey/ui/shelf.h"

class Fl_Double_Window;
class Fl_Box;
class Fl_Button;

namespace vey::ui {

class GamesWindow {
 public:
  explicit GamesWindow(App& app);
  ~GamesWindow();
  GamesWindow(const GamesWindow&) = delete;
  GamesWindow& operator=(const GamesWindow&) = delete;
  // Reads the install root and the origin again, writes the event line and rebuilds.
  void load(net::OriginClient& client);
  void build(const std::vector<GamesRow>& rows);
  Fl_Double_Window* window() const { return window_; }

 private:
  void add_row(const GamesRow& row, int top, bool band);
  App& app_;
  Fl_Double_Window* window_;
};

class StoreWindow {
 public:
  StoreWindow(App& app, GamesWindow& games);
  ~StoreWindow();
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;
  void load(net::OriginClient& client);
  void build(const ShelfLoad& shelf);
  Fl_Double_Window* window() const { return window_; }

 private:
  void add_row(const StoreRow& row, int top, bool band);
  void install(Fl_Button* button, const std::string& slug);
  static void reload_both(void* self);
  App& app_;
  GamesWindow& games_;
  Fl_Double_Window* window_;
};

class ServersWindow {
 public:
  explicit ServersWindow(App& app);
  ~ServersWindow();
  ServersWindow(const ServersWindow&) = delete;
  ServersWindow& operator=(const ServersWindow&) = delete;
  // The one load, made at start-up.
  void load(net::OriginClient& client, net::OriginClient& list_client);
  void build(const ServersOutcome& outcome);
  Fl_Double_Window* window() const { return window_; }

 private:
  void add_row(const depot::Shard& shard, const std::string& list_url, int top);
  App& app_;
  Fl_Double_Window* window_;
};

// The main window with its six buttons, and the About window.
class Shell {
 public:
  Shell(App& app, bool has_keystore);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  Fl_Double_Window* main() const { return main_; }
  Fl_Double_Window* about() const { return about_; }
  // Connects the six buttons to their windows.
  void connect(Fl_Double_Window* games, Fl_Double_Window* store, Fl_Double_Window* servers, Fl_Double_Window* account,
               Fl_Double_Window* signing);
  // "v{ours} — {theirs} is out" in the warning colour.
  void show_newer(const std::string& ours, const std::string& theirs);
  // An account was made while the program runs: the no-account line goes, and the window with it
  // is as tall as with an account from the start.
  void account_made();
  bool closed() const { return closed_; }

 private:
  App& app_;
  Fl_Double_Window* main_;
  Fl_Double_Window* about_;
  Fl_Box* version_;
  Fl_Box* no_account_ = nullptr;
  Fl_Box* note_;
  Fl_Button* buttons_[6];
  bool closed_ = false;
};

}  // namespace vey::ui
