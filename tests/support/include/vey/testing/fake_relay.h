#pragma once
// A relay for tests: the dev relay's server on 127.0.0.1 with an OS-chosen port and a certificate
// made for it, trusted through SSL_CERT_FILE for as long as it lives. Script it to misbehave:
//
//   FakeRelay relay(greeting_script({Frame::json({"NOTICE", "hello"})}));
//   auto connection = hive::connect_relay(relay.url(), key);
//   ... relay.received() ...
#include <filesystem>
#include <string>

#include "vey/relay/relay_server.h"

namespace vey::testing {

using relay::Frame;
using relay::RelayScript;

// Scripts in one line each (g++ 12 warns on designated initializers that leave members out).
inline RelayScript greeting_script(std::vector<Frame> greeting) {
  RelayScript s;
  s.greeting = std::move(greeting);
  return s;
}
inline RelayScript challenge_script(std::optional<Frame> challenge_frame) {
  RelayScript s;
  s.challenge = challenge_frame.has_value();
  s.challenge_frame = std::move(challenge_frame);
  return s;
}
inline RelayScript answer_script(decltype(RelayScript::answer) answer) {
  RelayScript s;
  s.answer = std::move(answer);
  return s;
}

class FakeRelay {
 public:
  explicit FakeRelay(RelayScript script = {});
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::string url() const { return server_->url(); }
  std::uint16_t port() const { return server_->port(); }
  relay::RelayServer& server() { return *server_; }
  // The received text frames parsed as JSON (frames that are not JSON are left out).
  std::vector<Json> messages() const;

 private:
  std::filesystem::path cert_file_;
  std::unique_ptr<relay::RelayServer> server_;
};

}  // namespace vey::testing
