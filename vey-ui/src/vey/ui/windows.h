#pragma once
// The windows of the desktop client. Each is built once and shown or hidden; Games and Store
// rebuild their contents in place when reloaded.
#include <memory>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/ui/app.h"
#include "vey/ui/games_list.h"
#include "vey/ui/kit.h"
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
  // Reads the install root and the origin again on a worker, then writes the event line and
  // rebuilds; "loading…" shows meanwhile. A load asked for during one runs after it.
  void load();
  void build(const std::vector<GamesRow>& rows);
  Fl_Double_Window* window() const { return window_; }

 private:
  struct Row {
    GamesRow data;
    Fl_Button* main = nullptr;
    Fl_Button* verify = nullptr;
    Fl_Box* line = nullptr;
  };
  void add_row(Row& row, int top, bool band);
  void show_state(Row& row);
  void activity_changed(const std::string& slug);
  App& app_;
  Fl_Double_Window* window_;
  Fl_Button* refresh_ = nullptr;
  std::vector<Row> rows_;
  ReadGate reads_;
};

class StoreWindow {
 public:
  explicit StoreWindow(App& app);
  ~StoreWindow();
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;
  // Reads the catalog on a worker, then rebuilds; "loading…" shows meanwhile.
  void load();
  void build(const ShelfLoad& shelf);
  Fl_Double_Window* window() const { return window_; }

 private:
  struct Row {
    StoreRow data;
    Fl_Button* main = nullptr;
    Fl_Box* line = nullptr;
  };
  void add_row(Row& row, int top, bool band);
  void show_state(Row& row);
  void activity_changed(const std::string& slug);
  App& app_;
  Fl_Double_Window* window_;
  Fl_Button* refresh_ = nullptr;
  std::vector<Row> rows_;
  ReadGate reads_;
};

class ServersWindow {
 public:
  explicit ServersWindow(App& app);
  ~ServersWindow();
  ServersWindow(const ServersWindow&) = delete;
  ServersWindow& operator=(const ServersWindow&) = delete;
  // Reads the manifest, the shard list and each shard on a worker, then rebuilds; Refresh asks
  // again.
  void load();
  void build(const ServersOutcome& outcome);
  Fl_Double_Window* window() const { return window_; }

 private:
  void add_row(const depot::Shard& shard, const std::string& list_url, int top);
  void frame(int list_height);
  App& app_;
  Fl_Double_Window* window_;
  Fl_Button* refresh_ = nullptr;
  bool loading_ = false;
  unsigned generation_ = 0;  // counts rebuilds, so a late answer finds no deleted button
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
  App& app_;  // asked whether an install runs before the program closes
  Fl_Double_Window* main_;
  Fl_Double_Window* about_;
  Fl_Box* version_;
  Fl_Box* no_account_ = nullptr;
  Fl_Box* note_;
  Fl_Button* buttons_[6];
  bool closed_ = false;
};

}  // namespace vey::ui
