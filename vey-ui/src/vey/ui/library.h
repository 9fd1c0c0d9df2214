#pragma once
// The operations the Games, Store and Servers windows run on their workers. Each returns the
// text the player reads, worded for a dialog; none of them draws.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vey/core/cancel.h"
#include "vey/depot/title_install.h"
#include "vey/net/origin_client.h"

namespace vey::ui {

// True for an http origin on this machine (127.0.0.1, localhost or [::1]): a local origin for
// development or tests, whose depots may then be served over plain http too. The window client
// has no flag for this, and every file is still checked against its SHA-256.
bool plain_local_origin(std::string_view host);

struct ActionResult {
  bool ok = false;
  std::string text;
  bool cancelled = false;  // stopped by its cancel token; `text` is then "cancelled"
};

// Watching an install or a verify from another thread: progress as it comes, and a token that
// stops the work.
struct ActionWatch {
  depot::InstallSink* install = nullptr;
  std::function<void(std::size_t done, std::size_t count)> verified_file;
  const CancelToken* cancel = nullptr;
};

// Safe to call from several threads at once; each call that reads the origin is handed the
// client of the thread it runs on.
class Library {
 public:
  Library(std::string host, std::filesystem::path install_root, std::string platform,
          std::filesystem::path state_dir = {})
      : host_(std::move(host)),
        root_(std::move(install_root)),
        platform_(std::move(platform)),
        state_dir_(std::move(state_dir)),
        allow_insecure_(plain_local_origin(host_)) {}

  // Fetches the manifest, installs this machine's build with every file verified, then removes
  // the title's other builds. Cancelled, it answers "cancelled" and keeps what was fetched. A
  // second install of the same title waits for the first to end.
  ActionResult install(std::string_view slug, net::OriginClient& client, const ActionWatch& watch = {});
  // Starts the newest installed build at once, with {servers} set to the shard list its manifest
  // named when last read (empty when it never was).
  ActionResult play(std::string_view slug, pid_t* pid = nullptr);
  // Reads the title's manifest again for the shard list Play and Join use.
  void refresh_manifest(std::string_view slug, net::OriginClient& client);
  // What a read of the title's manifest found elsewhere (the Games rows read every manifest).
  void remember_servers(const std::string& slug, std::optional<std::string> servers_url);
  // Re-hashes every file of one installed build.
  ActionResult verify(std::string_view slug, std::string_view build, const ActionWatch& watch = {});
  // "{host}/game.html?slug={slug}".
  std::string page_url(std::string_view slug) const;

  const std::string& host() const { return host_; }
  const std::filesystem::path& install_root() const { return root_; }
  const std::string& platform() const { return platform_; }
  bool allow_insecure() const { return allow_insecure_; }

 private:
  ActionResult install_now(const std::string& slug, net::OriginClient& client, const ActionWatch& watch);
  std::string host_;
  std::filesystem::path root_;
  std::string platform_;
  std::filesystem::path state_dir_;  // where the stat cache lives; none kept when empty
  bool allow_insecure_;
  // A second install of a title waits for the first: the slugs being installed.
  std::mutex installs_mutex_;
  std::condition_variable install_ended_;
  std::set<std::string> installing_;  // REQUIRES installs_mutex_
  std::mutex servers_mutex_;
  // REQUIRES servers_mutex_: slug → the shard list URL of its last manifest read ("" for none).
  std::map<std::string, std::string> servers_;
};

// Removes every other build directory of `slug` beside `keep`. Returns "" when nothing was
// removed, else "\n\n{n} older build(s) removed." or "…; could not remove {failures}".
std::string prune_others(const std::filesystem::path& install_root, std::string_view slug, std::string_view keep);

}  // namespace vey::ui
