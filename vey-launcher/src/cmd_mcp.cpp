// vey mcp: the MCP server's loop on standard input and output. Only JSON-RPC lines ever reach
// standard output; everything else the server knows is in its replies.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>

#include "commands.h"
#include "vey/core/clock.h"
#include "vey/launcher/mcp.h"

namespace vey::launcher {
namespace {

// A host that stops reading must end the server with a write error, not kill it silently with
// SIGPIPE. Ignored for `vey mcp` alone and only while it runs: an ignored signal survives exec,
// and games and browsers that other commands start must keep the default.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

enum class LineRead { line, overlong, end };

// One line without its line break. A line longer than `cap` is read to its end and dropped as it
// goes, so a host sending one endless line costs no more memory than the cap. `had_newline` says
// whether the line ended with a line break (the last line of the input may not).
LineRead read_line(std::istream& in, std::string& line, std::size_t cap, bool& had_newline) {
  line.clear();
  std::streambuf* source = in.rdbuf();
  bool overlong = false;
  bool any = false;
  for (;;) {
    const int c = source->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      had_newline = false;
      if (!any) return LineRead::end;
      return overlong ? LineRead::overlong : LineRead::line;
    }
    any = true;
    if (c == '\n') {
      had_newline = true;
      return overlong ? LineRead::overlong : LineRead::line;
    }
    if (overlong) continue;
    if (line.size() == cap) {
      overlong = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

Outcome run_mcp(Context& ctx) {
  McpContext context{ctx.settings.install_root, ctx.settings.state_dir, ctx.settings.origin, ctx.settings.platform};
  McpServer server(
      std::move(context),
      [&ctx](std::string_view path, std::string_view query) {
        return hive::fetch_hive(ctx.client(), ctx.settings.origin, path, query);
      },
      [] { return unix_now(); });
  const IgnoreSigpipe sigpipe;

  std::string line;
  for (;;) {
    errno = 0;
    bool had_newline = false;
    const LineRead read = read_line(ctx.in, line, kMaxMcpLine, had_newline);
    if (read == LineRead::end) {
      // The stream reports a failed read as the end of input; errno tells the two apart.
      if (ctx.in.bad() || errno != 0)
        return fail("mcp: " + std::string(errno != 0 ? std::strerror(errno) : "could not read standard input"));
      return Exit::ok;
    }
    // A CR before the line break goes too. A last line without a line break keeps its CR.
    if (had_newline && line.ends_with('\r')) line.pop_back();

    Result<std::optional<std::string>> reply = std::optional<std::string>(McpServer::overlong_line_reply());
    if (read == LineRead::line) reply = server.answer(line);
    if (!reply) return fail("mcp: " + reply.error());
    if (*reply) {
      errno = 0;
      ctx.out << **reply << '\n';
      ctx.out.flush();
      if (!ctx.out)
        return fail("mcp: " + std::string(errno != 0 ? std::strerror(errno) : "could not write standard output"));
    }
    if (!had_newline) return Exit::ok;
  }
}

}  // namespace vey::launcher
