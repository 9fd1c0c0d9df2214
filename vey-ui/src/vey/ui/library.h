#pragma once
// The four operations the Games, Store and Servers windows call. Each returns the text the
// player reads, worded for a dialog; none of them draws.
#include <filesystem>
#include <string>
#include <string_view>

#include "vey/net/origin_client.h"

namespace vey::ui {

// True for an http origin on this machine (127.0.0.1, localhost or [::1]): a local origin for
// development or tests, whose depots may then be served over plain http too. The window client
// has no flag for this, and every file is still checked against its SHA-256.
bool plain_local_origin(std::string_view host);

struct ActionResult {
  bool ok = false;
  std::string text;
};

class Library {
 public:
  Library(std::string host, std::filesystem::path install_root, std::string platform, net::OriginClient& client)
      : host_(std::move(host)),
        root_(std::move(install_root)),
        platform_(std::move(platform)),
        allow_insecure_(plain_local_origin(host_)),
        client_(client) {}

  // Fetches the manifest, installs this machine's build with every file verified, then removes
  // the title's other builds.
  ActionResult install(std::string_view slug);
  // Starts the newest installed build, with {servers} set to the title's shard list when its
  // manifest names one.
  ActionResult play(std::string_view slug);
  // Re-hashes every file of one installed build.
  ActionResult verify(std::string_view slug, std::string_view build);
  // "{host}/game.html?slug={slug}".
  std::string page_url(std::string_view slug) const;

  const std::string& host() const { return host_; }
  const std::filesystem::path& install_root() const { return root_; }
  const std::string& platform() const { return platform_; }
  bool allow_insecure() const { return allow_insecure_; }
  net::OriginClient& client() { return client_; }

 private:
  std::string host_;
  std::filesystem::path root_;
  std::string platform_;
  bool allow_insecure_;
  net::OriginClient& client_;
};

// Removes every other build directory of `slug` beside `keep`. Returns "" when nothing was
// removed, else "\n\n{n} older build(s) removed." or "…; could not remove {failures}".
std::string prune_others(const std::filesystem::path& install_root, std::string_view slug, std::string_view keep);

}  // namespace vey::ui
