// vey join <link>: check a friend's join link strictly, then play its title against its shard.
#include <ostream>

#include "commands.h"
#include "vey/core/terminal_text.h"
#include "vey/depot/deeplink.h"

namespace vey::launcher {

Outcome run_join(Context& ctx) {
  auto text = ctx.require(0, "a join link");
  if (!text) return fail(text.error());
  // Links come from web pages and chat: what they say is cleaned before it reaches the terminal.
  auto link = depot::parse_join_link(*text);
  if (!link) return fail(link.error());
  ctx.out << "joining " << sanitize_line(link->title) << " on " << sanitize_line(link->address) << '\n';

  // Exactly `vey play <title>` with every flag given and --server set to the shard.
  ParsedArgs play_args = ctx.args;
  play_args.command = "play";
  play_args.positionals = {link->title};
  play_args.value_flags["--server"] = link->address;
  Context play(play_args, ctx.settings, ctx.env, ctx.in, ctx.out, ctx.err, ctx.stdin_is_terminal);
  play.stdout_is_terminal = ctx.stdout_is_terminal;
  Outcome played = run_play(play);
  if (!played) {
    return fail(played.error() + "\n  the link is good — install it first: vey install " + link->title);
  }
  return played;
}

}  // namespace vey::launcher
