#pragma once
// What a command handler receives, and how it ends.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "vey/core/env.h"
#include "vey/core/result.h"
#include "vey/launcher/args.h"
#include "vey/launcher/settings.h"

namespace vey::net {
class OriginClient;
}

namespace vey::launcher {

// A command ends with an exit status (success, possibly non-zero) or with one error text, which
// the frame prints as "vey: {text}" and turns into status 1.
using Outcome = Result<int>;

class Context {
 public:
  Context(const ParsedArgs& args, const Settings& settings, const Environment& env, std::istream& in,
          std::ostream& out, std::ostream& err, bool stdin_is_terminal);
  ~Context();

  const ParsedArgs& args;
  const Settings& settings;
  const Environment& env;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool stdin_is_terminal;
  bool stdout_is_terminal = false;

  // The command's one origin client, made on first use so commands that never reach the network
  // never start the HTTP library.
  net::OriginClient& client();

  // The positional at `index`, or the error "needs {what}".
  Result<std::string> require(std::size_t index, std::string_view what) const;
  bool has(std::string_view switch_name) const { return args.has(switch_name); }

 private:
  std::unique_ptr<net::OriginClient> client_;
};

using Handler = Outcome (*)(Context&);

}  // namespace vey::launcher
