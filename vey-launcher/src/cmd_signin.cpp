// `vey signin <code>`: signs the browser page showing that code in as the local account, then
// stays to answer the page's signature requests, each shown in full and signed only on a yes.
#include <chrono>
#include <filesystem>
#include <istream>
#include <ostream>

#include "commands.h"
#include "signer_io.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/core/text.h"
#include "vey/core/visible_text.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"
#include "vey/vault/sign_in_message.h"
#include "vey/vault/website_signin.h"

namespace vey::launcher {
namespace {

// A page's text reaches the terminal with its line breaks, but nothing in it may move the cursor,
// recolour or reorder what is shown, nor hide words inside a sequence: the player approves what
// they see.
void show_ask(std::ostream& to, const vault::SigninAsk& ask) {
  to << "\n"
     << "the page asks for a signature over exactly this:\n"
     << "──\n"
     << visible_text(ask.text) << "\n"
     << "──\n";
  if (!ask.why.empty()) to << "(the page says: " << sanitize_lines(ask.why) << ")\n";
  to << std::flush;
}

bool ask_player(Context& ctx, const vault::SigninAsk& ask) {
  show_ask(ctx.out, ask);
  // The question goes to standard error; when standard output is a file or a pipe the player
  // would otherwise approve a text they never saw.
  if (!ctx.stdout_is_terminal) show_ask(ctx.err, ask);
  ctx.err << "sign it? [y/N] " << std::flush;
  std::string line;
  if (!std::getline(ctx.in, line)) return false;
  const std::string answer = to_lower_ascii(trim(line));
  return answer == "y" || answer == "yes";
}

}  // namespace

Outcome run_signin(Context& ctx) {
  auto typed = ctx.require(0, "the code the website shows");
  if (!typed) return fail(typed.error());
  auto code = vault::signin_code(*typed);
  if (!code) return fail(code.error());

  const std::string& base = ctx.settings.origin;
  const std::string domain = vault::signin_domain(base);

  const std::filesystem::path keystore = vault::keystore_path(ctx.env);
  if (!vault::keystore_exists(keystore)) {
    return fail("no account at " + keystore.string() +
                " — `vey account new` makes one (or `import`). The account IS what the website signs in as.");
  }
  vault::LocalAccount account = vault::LocalAccount::open(keystore);
  if (!account.address) return fail("the keystore names no address");

  if (auto waiting = vault::request_challenge(ctx.client(), base, *code); !waiting) return fail(waiting.error());

  const std::string message = vault::sign_in_message(domain, *account.address, vault::signin_statement(domain), *code,
                                                     std::chrono::system_clock::now());
  ctx.out << "about to sign exactly this, and nothing else:\n"
          << "──\n"
          << visible_text(message) << "\n"
          << "──\n"
          << std::flush;

  auto proof = unlock_and_sign(ctx, account, message);
  if (!proof) return fail(proof.error());
  if (proof->signature.empty()) return fail("the signer returned no signature");

  auto reply = vault::deliver_proof(ctx.client(), base, *code, message, proof->signature);
  if (!reply) return fail(reply.error());

  ctx.out << "signed in — the browser showing " << *code << " now reads as " << proof->address << "\n";
  if (ctx.settings.json) ctx.out << pretty_json(*reply) << "\n";

  const std::string approver = string_member(*reply, "approver").value_or("");
  if (ctx.has("--no-watch") || approver.empty()) return Exit::ok;

  ctx.out << "\n"
          << "watching for signature requests from that page. Each one is shown in full\n"
          << "and nothing is signed without a yes. Ctrl-C stops watching; the sign-in\n"
          << "itself stays good.\n"
          << std::flush;
  vault::WatchHooks hooks{
      [&ctx](const vault::SigninAsk& ask) { return ask_player(ctx, ask); },
      [&ctx](std::string_view line) { ctx.out << sanitize_lines(line) << "\n"
                                              << std::flush; },
  };
  vault::watch_signin(ctx.client(), base, *code, approver, account, hooks);
  ctx.out << "the pairing expired — done. `vey signin` a fresh code to reattach.\n";
  return Exit::ok;
}

}  // namespace vey::launcher
