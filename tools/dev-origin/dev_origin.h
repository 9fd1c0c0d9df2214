#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "vey/core/version.h"

namespace httplib {
class Server;
}

namespace vey::devorigin {

struct Options {
  std::filesystem::path dir = "examples";
  int port = 0;  // 0: the system picks one
  std::string client_version{kVersion};
  std::string relay;  // posted as the house relay in hive/channels when set
  // When set, https with a certificate made at start and signed by the authority in this
  // directory (cert.pem, key.pem: the one a build configured with VEY_TRUST_DEV_CA makes).
  std::filesystem::path https_ca;
};

class DevOrigin;

// Route sets in other files of this program register themselves:
//   static RouteSet pairing{[](httplib::Server& s, DevOrigin& o) { ... }};
// They are added after the built-in API routes and before the static-file fallback.
using RouteAdder = void (*)(httplib::Server&, DevOrigin&);
struct RouteSet {
  explicit RouteSet(RouteAdder adder);
};

class DevOrigin {
 public:
  explicit DevOrigin(Options options);
  ~DevOrigin();
  int bind();    // listens on 127.0.0.1; returns the port, or -1 (or -2: no certificate for https)
  void serve();  // blocks until stop()
  void stop();
  std::string base() const;
  const Options& options() const { return options_; }
  // Why https could not be served (bind() then fails), or empty.
  const std::string& https_error() const { return https_error_; }

 private:
  void routes();
  Options options_;
  int port_ = -1;
  std::unique_ptr<httplib::Server> server_;
  std::string https_error_;
};

}  // namespace vey::devorigin
