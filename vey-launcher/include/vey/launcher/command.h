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

namespace vey::depot {
struct Manifest;
}

namespace vey::launcher {

// Every exit status the program has.
enum class Exit : int {
  ok = 0,
  failed = 1,         // an error, printed as "vey: {text}"
  bad_arguments = 2,  // the command line did not parse
  cannot_tell = 3,    // the question has no answer here (no account, no pairing, no origin reply)
  newer_build = 10,   // `status`: a newer build is published
};

// A command ends with an exit status (success, possibly non-zero) or with one error text, which
// the frame prints as "vey: {text}" and turns into Exit::failed.
// The status is kept as the number the process exits with.
class Outcome : public Result<int> {
 public:
  using Result<int>::Result;
  Outcome(Exit status) : Result<int>(static_cast<int>(status)) {}
};

class Context {
 public:
  Context(const ParsedArgs& args, const Settings& settings, const Environment& env, std::istream& in, std::ostream& out,
          std::ostream& err, bool stdin_is_terminal);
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
  // The manifest named by the first positional (a slug, a file or a URL), read through the origin;
  // "needs {what}" without one.
  Result<depot::Manifest> title_manifest(std::string_view what = "a manifest");

 private:
  std::unique_ptr<net::OriginClient> client_;
};

using Handler = Outcome (*)(Context&);

}  // namespace vey::launcher
