#pragma once
// What the accept thread and every connection thread of the door share. Created once at start-up
// and held by shared_ptr by each of those threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vey/broker/consent.h"
#include "vey/broker/signer_state.h"
#include "vey/core/env.h"
#include "vey/core/result.h"
#include "vey/net/ask_browser.h"
#include "vey/net/origin_client.h"
#include "vey/net/poll_clock.h"

namespace vey::broker {

// A request line longer than this is refused and its connection closed, so a game cannot make the
// process that holds the unlocked key run out of memory by never sending a line feed.
inline constexpr std::size_t kMaxRequestLine = std::size_t{1} << 20;
inline constexpr std::size_t kMaxConnections = 32;

// Starts "xdg-open" with the URL as its only argument, without a shell, and does not wait.
Status open_with_system_opener(const std::string& url);
// Writes one line to standard error.
void write_to_stderr(std::string_view line);

class DoorContext {
 public:
  // `host` is the origin base URL (trailing "/" removed). The pairing file is found from `env`
  // and the signer's keystore path, as everywhere else.
  DoorContext(std::string host, std::shared_ptr<SignerState> signer, Environment env = Environment::process());
  DoorContext(const DoorContext&) = delete;
  DoorContext& operator=(const DoorContext&) = delete;

  std::string host;
  std::shared_ptr<SignerState> signer;
  std::filesystem::path pairing_path;
  Environment env;  // the socket path rules and each connection's proxy settings
  ConsentQueue consent;
  std::chrono::milliseconds consent_wait = kConsentWait;

  // Seams; the defaults are the real thing.
  net::PollClock* clock = &net::PollClock::system();
  net::AskTiming ask_timing{};
  net::AgentLimits agent_limits{};
  std::function<Status(const std::string& url)> open_url = open_with_system_opener;
  // The door's standard error lines, each given without its line feed.
  std::function<void(std::string_view line)> report = write_to_stderr;
  // Sets VEY_LAUNCHER_SOCKET in this process's environment once the socket listens.
  std::function<void(const std::string& path)> export_path;

  std::size_t max_line = kMaxRequestLine;
  std::size_t max_connections = kMaxConnections;

  // Connections being served: counted by the accept thread, uncounted by the connection thread.
  std::atomic<std::size_t> connections{0};
};

}  // namespace vey::broker
