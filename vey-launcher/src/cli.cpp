/*
 * Runs one `vey` invocation end to end: parse the arguments, answer help directly, compute the
 * settings, look up the handler in the command table and run it with a Context over the injected
 * streams. A parse failure exits 2, and an unknown or unbuilt command exits 1. A handler's error
 * is printed as `vey: {text}` and exits 1; otherwise the handler's own status is returned.
 */
#include "vey/launcher/cli.h"

#include <ostream>

#include "vey/core/terminal_text.h"
#include "vey/launcher/command_table.h"

namespace vey::launcher {

int run_cli(std::span<const std::string> args, const Environment& env, std::istream& in, std::ostream& out,
            std::ostream& err, bool stdin_is_terminal, bool stdout_is_terminal) {
  auto parsed = parse_args(args);
  if (!parsed) {
    err << "vey: " << sanitize_lines(parsed.error()) << '\n';
    return static_cast<int>(Exit::bad_arguments);
  }
  // Help needs no settings, so it is answered before compute_settings runs.
  if (parsed->command.empty() || parsed->command == "help") {
    out << help_text();
    return static_cast<int>(Exit::ok);
  }
  Settings settings = compute_settings(*parsed, env);
  const CommandRow* row = find_command(parsed->command);
  // A row whose handler is null is reported exactly like a name the table does not know.
  if (row == nullptr || row->handler == nullptr) {
    err << "vey: unknown command " << sanitize_line(parsed->command) << " — try `vey help`\n";
    return static_cast<int>(Exit::failed);
  }
  Context ctx(*parsed, settings, env, in, out, err, stdin_is_terminal);
  ctx.stdout_is_terminal = stdout_is_terminal;
  Outcome outcome = row->handler(ctx);
  // Stdout is flushed before any error text, so on a shared terminal the command's output comes
  // before `vey: …`.
  out.flush();
  if (!outcome) {
    // Error texts quote manifests, depots, receipts and replies: nothing in them may steer the
    // terminal.
    err << "vey: " << sanitize_lines(outcome.error()) << '\n';
    return static_cast<int>(Exit::failed);
  }
  return *outcome;
}

}  // namespace vey::launcher
