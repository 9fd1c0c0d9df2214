// vey mcp: the MCP server's loop on standard input and output. Only JSON-RPC lines ever reach
// standard output; everything else the server knows is in its replies.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>

#include "commands.h"
#include "vey/core/clock.h"
#include "vey/launcher/mcp.h"

namespace vey::launcher {

Outcome run_mcp(Context& ctx) {
  McpContext context{ctx.settings.install_root, ctx.settings.state_dir, ctx.settings.origin, ctx.settings.platform};
  McpServer server(
      std::move(context),
      [&ctx](std::string_view path, std::string_view query) {
        return hive::fetch_hive(ctx.client(), ctx.settings.origin, path, query);
      },
      [] { return unix_now(); });

  std::string line;
  for (;;) {
    errno = 0;
    if (!std::getline(ctx.in, line)) {
      if (ctx.in.bad())
        return fail("mcp: " + std::string(errno != 0 ? std::strerror(errno) : "could not read standard input"));
      return Exit::ok;  // end of input
    }
    // getline took the line break; a CR before it goes too. A last line without one keeps its CR.
    const bool had_newline = !ctx.in.eof();
    if (had_newline && line.ends_with('\r')) line.pop_back();

    auto reply = server.answer(line);
    if (!reply) return fail("mcp: " + reply.error());
    if (*reply) {
      errno = 0;
      ctx.out << **reply << '\n';
      ctx.out.flush();
      if (!ctx.out)
        return fail("mcp: " + std::string(errno != 0 ? std::strerror(errno) : "could not write standard output"));
    }
    if (ctx.in.eof()) return Exit::ok;
  }
}

}  // namespace vey::launcher
