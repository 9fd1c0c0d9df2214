/*
 * Shows and uses the account kept in the local keystore. `run_account_show` reports the keystore's
 * address as JSON or as text, mentioning a live browser pairing first, and exits cannot_tell when
 * there is no account. `run_account_sign` chooses a signer through vault::choose_signer, passing
 * whether --local was given, and prints the signature. Text that came from a pairing or a signer
 * goes through sanitize_line before it reaches the terminal.
 */
#include "account_words.h"

#include <filesystem>
#include <ostream>

#include "signer_io.h"
#include "vey/core/clock.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/net/pairing.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"
#include "vey/vault/signer.h"

namespace vey::launcher {

Outcome run_account_show(Context& ctx) {
  const std::filesystem::path keystore = vault::keystore_path(ctx.env);
  const vault::LocalAccount account = vault::LocalAccount::open(keystore);
  const bool exists = vault::keystore_exists(keystore);

  if (ctx.settings.json) {
    Json shown{{"address", account.address ? Json(*account.address) : Json(nullptr)},
               {"exists", exists},
               {"path", keystore.string()}};
    ctx.out << pretty_json(shown) << "\n";
    // In JSON mode the exit status follows whether the keystore file exists, not whether an
    // address could be read from it.
    return exists ? Exit::ok : Exit::cannot_tell;
  }

  // The pairing path is derived from the keystore path, and the current Unix time is passed along.
  // A pairing only adds these two lines; it never changes the exit status below.
  if (auto pairing = net::load_pairing(net::pairing_path(ctx.env, keystore), unix_now())) {
    ctx.out << "  a browser pairing is live: " << sanitize_line(pairing->address) << " ("
            << sanitize_line(pairing->host) << ")\n"
            << "  `vey pair show` is that door; --local forces this one\n";
  }
  if (account.address) {
    ctx.out << *account.address << "\n"
            << "  locked — a passphrase unlocks it for one command\n"
            << "  " << keystore.string() << "\n";
    return Exit::ok;
  }
  ctx.out << "no account on this machine\n"
          << "  `vey account new` makes one · `vey account import` adopts one you already have\n"
          << "  it would live at " << keystore.string() << "\n";
  // Exit 3 rather than 1, so a script can tell "no account here" apart from a failed command.
  return Exit::cannot_tell;
}

Outcome run_account_sign(Context& ctx) {
  // positionals: "sign", then the message.
  auto message = ctx.require(1, "a message to sign");
  if (!message) return fail(message.error());
  // A failure to choose any signer ends the command with that error's text.
  auto signer = vault::choose_signer(ctx.has("--local"), ctx.settings.origin, signer_setup(ctx));
  if (!signer) return fail(signer.error());
  auto signed_message = signer->sign(*message, "vey account sign");
  // Signing errors carry a struct; only its message becomes the command's error text.
  if (!signed_message) return fail(signed_message.error().message);
  if (ctx.settings.json) {
    ctx.out << pretty_json(signed_message->to_json()) << "\n";
  } else {
    // A relayed signature is the browser wallet's text.
    ctx.out << sanitize_line(signed_message->signature) << "\n"
            << "  signed by " << sanitize_line(signed_message->address) << "\n";
  }
  return Exit::ok;
}

}  // namespace vey::launcher
