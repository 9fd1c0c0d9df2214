// dev-origin: serves a folder as an origin on 127.0.0.1.
//
//   dev-origin [--dir DIR] [--port N] [--port-file FILE] [--client-version V] [--relay URL]
//              [--https CA_DIR]
//
// DIR/manifests/*.json are the titles (GET /api/launcher/manifest/{slug} and
// /api/launcher/manifests); every other file under DIR is served as it is, except that in .json
// files the text ${origin} becomes this server's own base URL, so depots can name absolute roots.
// With --https it serves https with a certificate made at start and signed by the certificate
// authority in CA_DIR (cert.pem, key.pem): a build configured with -DVEY_TRUST_DEV_CA=ON makes
// one in <build>/dev-ca and embeds its certificate beside the system's roots, and trusts it.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "dev_origin.h"
#include "dev_origin_flags.h"

int main(int argc, char** argv) {
  vey::devorigin::Options options;
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "dev-origin: " << name << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--dir") {
      options.dir = value("--dir");
    } else if (a == "--port") {
      const std::string text = value("--port");
      int port = -1;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        std::cerr << "dev-origin: --port wants a number from 0 to 65535, not " << text << "\n";
        return 2;
      }
      options.port = port;
    } else if (a == "--port-file") {
      port_file = value("--port-file");
    } else if (a == "--client-version") {
      options.client_version = value("--client-version");
    } else if (a == "--relay") {
      options.relay = value("--relay");
    } else if (a == "--https") {
      options.https_ca = value("--https");
    } else {
      std::cerr << "dev-origin: unknown argument " << a << "\nusage: dev-origin";
      for (const auto& f : vey::devorigin::kOriginFlags) std::cerr << " [" << f.name << " " << f.value << "]";
      std::cerr << "\n";
      return 2;
    }
  }
  if (!std::filesystem::is_directory(options.dir)) {
    std::cerr << "dev-origin: " << options.dir << " is not a directory\n";
    return 1;
  }
  vey::devorigin::DevOrigin origin(options);
  int port = origin.bind();
  if (!origin.https_error().empty()) {
    std::cerr << "dev-origin: cannot serve https: " << origin.https_error() << "\n";
    return 1;
  }
  if (port <= 0) {
    std::cerr << "dev-origin: could not listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  std::cerr << "dev-origin: serving " << options.dir << " at " << origin.base() << "\n";
  if (!port_file.empty()) {
    FILE* f = std::fopen(port_file.c_str(), "w");
    if (f != nullptr) {
      std::fprintf(f, "%d\n", port);
      std::fclose(f);
    }
  }
  origin.serve();
  return 0;
}
