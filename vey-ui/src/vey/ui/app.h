#pragma once
// What every window of the desktop client shares: the origin, the install root, the library
// operations, and where the client's own event lines go.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vey/net/origin_client.h"
#include "vey/ui/library.h"

namespace vey::ui {

struct App {
  App(std::string host_url, std::filesystem::path root, std::string platform_tag, net::OriginClient& normal,
      net::OriginClient& startup_client)
      : host(std::move(host_url)),
        install_root(std::move(root)),
        platform(std::move(platform_tag)),
        client(normal),
        startup(startup_client),
        library(host, install_root, platform, normal) {}

  std::string host;
  std::filesystem::path install_root;
  std::string platform;
  // Reads made while a player waits on a button.
  net::OriginClient& client;
  // Reads made before the windows are usable: short limits, so an origin that never answers
  // cannot hold the whole program for a minute per read.
  net::OriginClient& startup;
  Library library;
  // One event line for standard error, without its line feed.
  std::function<void(const std::string&)> say = [](const std::string&) {};
};

// The message boxes every action reports through.
void report(bool failure, const std::string& text);
bool ask(const std::string& text, const std::string& action);

}  // namespace vey::ui
