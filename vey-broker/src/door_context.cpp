#include "vey/broker/door_context.h"

#include <unistd.h>

#include <cstdlib>

#include "vey/core/files.h"
#include "vey/depot/process.h"
#include "vey/net/pairing.h"

namespace vey::broker {

Status open_with_system_opener(const std::string& url) {
  auto pid = depot::start_command({"xdg-open", url});
  if (!pid) return fail(pid.error());
  // The door may run without the window client, so it reaps its own children.
  depot::reap_when_done(*pid);
  return {};
}

void write_to_stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)write_all(STDERR_FILENO, text);  // nowhere left to report a failure
}

DoorContext::DoorContext(std::string host_url, std::shared_ptr<SignerState> signer_state, Environment environment)
    : host(net::without_trailing_slashes(host_url)),
      signer(std::move(signer_state)),
      pairing_path(net::pairing_path(environment, signer->keystore_path())),
      env(std::move(environment)),
      export_path([](const std::string& path) { ::setenv("VEY_LAUNCHER_SOCKET", path.c_str(), 1); }) {}

}  // namespace vey::broker
