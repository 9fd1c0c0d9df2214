// `vey prove <game> <server> <nonce>`: an EIP-4361 proof of the local account for a game server.
// Always the keystore on this machine: sign-ins never ride the browser relay.
#include <chrono>
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "signer_io.h"
#include "vey/core/clock.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/net/pairing.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"
#include "vey/vault/prove_checks.h"
#include "vey/vault/sign_in_message.h"

namespace vey::launcher {

// Takes three positionals in order (game slug, server, nonce) and fails on the first one that is
// absent. Only then are their forms checked, so a missing argument is reported before a malformed
// one.
Outcome run_prove(Context& ctx) {
  auto game = ctx.require(0, "a game slug");
  if (!game) return fail(game.error());
  auto server = ctx.require(1, "the server to prove to");
  if (!server) return fail(server.error());
  auto nonce = ctx.require(2, "the nonce that server issued");
  if (!nonce) return fail(nonce.error());

  if (auto ok = vault::check_game_slug(*game); !ok) return fail(ok.error());
  if (auto ok = vault::check_prove_server(*server); !ok) return fail(ok.error());
  if (auto ok = vault::check_nonce(*nonce); !ok) return fail(ok.error());

  const std::filesystem::path keystore = vault::keystore_path(ctx.env);
  if (!vault::keystore_exists(keystore)) {
    // With no keystore, a stored pairing only changes the wording of the refusal and supplies the
    // paired address for it. This command never signs through the pairing, and both branches fail.
    if (auto pairing = net::load_pairing(net::pairing_path(ctx.env, keystore), unix_now())) {
      return fail(
          "proving to a game server is the one act a browser pairing cannot do. The message is a sign-in "
          "(EIP-4361), and sign-ins do not ride the relay — that is what stops the door being used to phish a "
          "login. " +
          pairing->address +
          " stays paired for everything else; this wants an account here (`vey account new`) or a wallet in the "
          "browser the game opens.");
    }
    return fail("no account at " + keystore.string() + " — `vey account new` makes one");
  }
  // Opening the keystore gives the address without a passphrase; unlocking waits for
  // unlock_and_sign, after the statement path has had its chance to return.
  vault::LocalAccount account = vault::LocalAccount::open(keystore);
  if (!account.address) return fail("the keystore names no address");

  // The server, address, game statement, nonce and current wall-clock time all go into the one
  // text that is signed. The JSON output repeats it so the verifier can be handed the same text.
  const std::string message = vault::sign_in_message(*server, *account.address, vault::prove_statement(*game), *nonce,
                                                     std::chrono::system_clock::now());
  // Prints the message exactly as built, with no newline added, and returns before any unlock or
  // signature.
  if (ctx.has("--statement")) {
    ctx.out << message;
    return Exit::ok;
  }

  auto proof = unlock_and_sign(ctx, account, message);
  if (!proof) return fail(proof.error());

  // JSON mode takes the proof's own JSON and adds the message. Text mode prints the bare signature
  // on its first line, so the signature can be read from that line alone.
  if (ctx.settings.json) {
    Json shown = proof->to_json();
    shown["message"] = message;
    ctx.out << pretty_json(shown) << "\n";
  } else {
    ctx.out << sanitize_line(proof->signature) << "\n"
            << "  proving " << sanitize_line(proof->address) << " to " << sanitize_line(*server) << "\n";
  }
  return Exit::ok;
}

}  // namespace vey::launcher
