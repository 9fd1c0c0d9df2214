// dev-relay: a relay for local play and demos.
//
//   dev-relay [--port N] [--cert-file FILE] [--port-file FILE] [--events FILE]
//
// Listens on 127.0.0.1 with a certificate made at start; --cert-file receives that certificate
// (point SSL_CERT_FILE at it), --port-file the port once it listens, --events one line per
// stored event. Runs until interrupted.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "vey/core/files.h"
#include "vey/relay/dev_relay_flags.h"
#include "vey/relay/relay_server.h"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string cert_file;
  std::string port_file;
  std::string events_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "dev-relay: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      port = static_cast<std::uint16_t>(std::stoi(value()));
    } else if (a == "--cert-file") {
      cert_file = value();
    } else if (a == "--port-file") {
      port_file = value();
    } else if (a == "--events") {
      events_file = value();
    } else {
      std::cerr << "dev-relay: unknown argument " << a << "\nusage: dev-relay";
      for (const auto& f : vey::relay::kRelayFlags) std::cerr << " [" << f.name << " " << f.value << "]";
      std::cerr << "\n";
      return 2;
    }
  }

  // Signals are taken by sigwait below, never by a handler on some other thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto certificate = vey::relay::make_self_signed_certificate();
  if (!certificate) {
    std::cerr << "dev-relay: " << certificate.error() << "\n";
    return 1;
  }
  if (!cert_file.empty()) {
    if (auto ok = vey::write_file_atomic(cert_file, certificate->cert_pem, 0644); !ok) {
      std::cerr << "dev-relay: " << cert_file << ": " << ok.error() << "\n";
      return 1;
    }
  }
  vey::relay::RelayServer server(*certificate, "127.0.0.1", port);
  std::mutex events_lock;
  if (!events_file.empty()) {
    server.on_stored([&](const vey::hive::Event& event) {
      std::lock_guard guard(events_lock);
      std::ofstream out(events_file, std::ios::app);
      out << vey::compact_json(vey::hive::event_json(event)) << '\n';
    });
  }
  std::cerr << "dev-relay: listening on " << server.url() << "\n";
  if (!port_file.empty()) {
    if (auto ok = vey::write_file_atomic(port_file, std::to_string(server.port()) + "\n"); !ok) {
      std::cerr << "dev-relay: " << port_file << ": " << ok.error() << "\n";
      return 1;
    }
  }
  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}
