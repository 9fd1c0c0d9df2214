#pragma once
// How the command line wires the signer and its prompts to the terminal: passphrases are read
// from standard input with the prompt on standard error, relay progress goes to standard error.
#include <string>
#include <string_view>

#include "vey/launcher/command.h"
#include "vey/net/ask_browser.h"
#include "vey/vault/local_account.h"
#include "vey/vault/passphrase_prompt.h"
#include "vey/vault/signer.h"

namespace vey::launcher {

vault::PromptStreams prompt_streams(Context& ctx);

// Prints each notice as two spaces, the text and a newline on standard error.
net::NoticeSink stderr_notices(Context& ctx);

// Everything choose_signer needs, from this command's context.
vault::SignerSetup signer_setup(Context& ctx);

// Asks for the passphrase on the terminal, unlocks the account and signs `message` with it.
Result<vault::SignedMessage> unlock_and_sign(Context& ctx, vault::LocalAccount& account, std::string_view message);

// A word from the command line shown inside an error, quoted and escaped.
std::string quoted_word(std::string_view text);

}  // namespace vey::launcher
