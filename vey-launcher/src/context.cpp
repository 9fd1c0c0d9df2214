/*
 * Bundles what one command run needs: parsed arguments, settings, environment, the three streams
 * and whether standard input is a terminal. The origin client is built only when a command first
 * asks for it. title_manifest resolves the first positional argument against the configured origin
 * through that client.
 */
#include "vey/launcher/command.h"

#include "vey/depot/manifest.h"
#include "vey/net/origin_client.h"

namespace vey::launcher {

Context::Context(const ParsedArgs& a, const Settings& s, const Environment& e, std::istream& i, std::ostream& o,
                 std::ostream& r, bool terminal)
    : args(a), settings(s), env(e), in(i), out(o), err(r), stdin_is_terminal(terminal) {}

Context::~Context() = default;

net::OriginClient& Context::client() {
  // Created on the first call and kept, so later calls in the same run share one client.
  if (!client_) client_ = std::make_unique<net::OriginClient>(env);
  return *client_;
}

Result<depot::Manifest> Context::title_manifest(std::string_view what) {
  auto title = require(0, what);
  if (!title) return fail(title.error());
  return depot::resolve_title(*title, settings.origin, client());
}

Result<std::string> Context::require(std::size_t index, std::string_view what) const {
  // Only positionals count here, so with none given, require(0, "a title") fails with "needs a
  // title".
  if (index >= args.positionals.size()) return fail("needs " + std::string(what));
  return args.positionals[index];
}

}  // namespace vey::launcher
