/*
 * Connects the vault's prompts and signer setup to this command's streams. Passphrases are read
 * from ctx.in on the standard-input descriptor, and prompts, warnings and notices go to ctx.err.
 */
#include "signer_io.h"

#include <unistd.h>

#include <ostream>

#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/net/poll_clock.h"

namespace vey::launcher {

vault::PromptStreams prompt_streams(Context& ctx) {
  return vault::PromptStreams{ctx.in, ctx.err, STDIN_FILENO, ctx.stdin_is_terminal};
}

// Each notice is flushed at once, so it shows while a slow pairing is still running.
net::NoticeSink stderr_notices(Context& ctx) {
  // Notices quote the pairing and the origin's replies.
  return [&err = ctx.err](std::string_view text) { err << "  " << sanitize_lines(text) << '\n' << std::flush; };
}

vault::SignerSetup signer_setup(Context& ctx) {
  return vault::SignerSetup{ctx.env, ctx.client(), stderr_notices(ctx),
                            vault::terminal_passphrase(prompt_streams(ctx))};
}

// Encoding the word as a JSON string adds the double quotes and escapes what lies inside, so a"b
// becomes "a\"b".
std::string quoted_word(std::string_view text) {
  return compact_json(Json(std::string(text)));
}

// Steps run in order: terminal warning, hidden passphrase read, unlock, then sign. A failed read
// or unlock returns its error before anything is signed.
Result<vault::SignedMessage> unlock_and_sign(Context& ctx, vault::LocalAccount& account, std::string_view message) {
  const vault::PromptStreams io = prompt_streams(ctx);
  vault::terminal_warning(io);
  auto passphrase = vault::read_hidden_line("passphrase: ", io);
  if (!passphrase) return fail(passphrase.error());
  if (auto unlocked = account.unlock(passphrase->view()); !unlocked) return fail(unlocked.error());
  return account.sign(message);
}

}  // namespace vey::launcher
