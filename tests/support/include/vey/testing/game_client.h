#pragma once
// A tiny game for tests: connects to the door's Unix socket and speaks its protocol, one JSON line
// out and one back. Every read has a time limit, so a door that never answers fails the test
// instead of hanging it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::testing {

class GameClient {
 public:
  static Result<GameClient> connect(const std::filesystem::path& socket_path);

  GameClient(GameClient&& other) noexcept;
  GameClient& operator=(GameClient&& other) noexcept;
  ~GameClient();
  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  // Raw bytes, exactly as given.
  Status send_raw(std::string_view bytes);
  // The next line without its line feed; none when the door closed the connection or `timeout`
  // passed (closed() tells which).
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // One request and its reply, parsed. A missing or unparsable reply is an error.
  Result<Json> request(const Json& request, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // hello with the game name, checked for ok.
  Status hello(std::string_view game);

  // True once the door has closed its end (end of input seen).
  bool closed() const { return closed_; }
  // Waits until the door closes its end; false on time-out.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Closes our end.
  void close();

 private:
  explicit GameClient(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::string pending_;
  bool closed_ = false;
};

}  // namespace vey::testing
