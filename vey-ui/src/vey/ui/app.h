#pragma once
// What every window of the desktop client shares: the origin, the install root, the library
// operations, the workers that run them, what each title is busy with, and where the client's
// own event lines go.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vey/core/cancel.h"
#include "vey/ui/library.h"
#include "vey/ui/workers.h"

namespace vey::ui {

// What a title is doing right now, as its rows in Games and Store show it.
struct TitleActivity {
  enum class Kind { installing, verifying };
  Kind kind = Kind::installing;
  std::string build;                    // verifying: the build being hashed
  std::string text;                     // the progress line under the row's name
  std::shared_ptr<CancelToken> cancel;  // installing and verifying
};

struct App {
  App(std::string host_url, std::filesystem::path root, std::string platform_tag, std::filesystem::path state_dir,
      Workers& worker_pool)
      : host(std::move(host_url)),
        install_root(std::move(root)),
        platform(std::move(platform_tag)),
        workers(worker_pool),
        library(host, install_root, platform, std::move(state_dir)) {}

  std::string host;
  std::filesystem::path install_root;
  std::string platform;
  Workers& workers;
  Library library;
  // One event line for standard error, without its line feed.
  std::function<void(const std::string&)> say = [](const std::string&) {};

  // Window thread only: slug → what it is busy with, and how many of its games are running.
  std::map<std::string, TitleActivity> activity;
  std::map<std::string, int> running;
  // Window thread only: slug → why its last install or verify ended early, shown in its rows.
  std::map<std::string, std::string> notes;
  // Told (on the window thread) whenever a title's activity starts, changes or ends.
  std::vector<std::function<void(const std::string& slug)>> activity_changed;
  // Told when what is installed has changed, so the lists read it again.
  std::vector<std::function<void()>> installs_changed;

  const TitleActivity* busy(const std::string& slug) const {
    auto it = activity.find(slug);
    return it == activity.end() ? nullptr : &it->second;
  }
  void set_activity(const std::string& slug, std::optional<TitleActivity> now) {
    if (now) {
      activity[slug] = std::move(*now);
    } else {
      activity.erase(slug);
    }
    tell_activity(slug);
  }
  void tell_activity(const std::string& slug) {
    for (auto& tell : activity_changed) tell(slug);
  }
  void tell_installs_changed() {
    for (auto& tell : installs_changed) tell();
  }
  bool installing() const {
    for (const auto& [slug, a] : activity) {
      if (a.kind == TitleActivity::Kind::installing) return true;
    }
    return false;
  }
};

// The message boxes every action reports through.
void report(bool failure, const std::string& text);
bool ask(const std::string& text, const std::string& action);

// Runs `fn` on the window thread once the current callback has returned, so that a dialog it
// opens can never find the widget that asked for it deleted under the caller.
void later(std::function<void()> fn);

}  // namespace vey::ui
