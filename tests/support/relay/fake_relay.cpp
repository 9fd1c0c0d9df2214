#include "vey/testing/fake_relay.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "vey/core/files.h"

namespace vey::testing {

FakeRelay::FakeRelay(RelayScript script) {
  auto certificate = relay::make_self_signed_certificate();
  if (!certificate) throw std::runtime_error("fake relay: " + certificate.error());
  // The process id and object address together keep names apart across parallel test processes and
  // several relays in one process.
  cert_file_ =
      std::filesystem::temp_directory_path() / ("vey-fake-relay-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
  if (auto ok = write_file_atomic(cert_file_, certificate->cert_pem, 0600); !ok) {
    throw std::runtime_error("fake relay: " + ok.error());
  }
  ::setenv("SSL_CERT_FILE", cert_file_.c_str(), 1);
  server_ = std::make_unique<relay::RelayServer>(*certificate, "127.0.0.1", 0, std::move(script));
}

FakeRelay::~FakeRelay() {
  // The server goes first, so the certificate stays trusted while it shuts down.
  server_.reset();
  ::unsetenv("SSL_CERT_FILE");
  std::error_code ignored;
  std::filesystem::remove(cert_file_, ignored);
}

std::vector<Json> FakeRelay::messages() const {
  std::vector<Json> out;
  for (const std::string& text : server_->received()) {
    // Text that does not parse as JSON is skipped.
    if (auto json = parse_json(text)) out.push_back(std::move(*json));
  }
  return out;
}

}  // namespace vey::testing
