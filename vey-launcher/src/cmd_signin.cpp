// `vey signin <code>`: signs the browser page showing that code in as the local account, then
// stays to answer the page's signature requests, each shown in full and signed only on a yes.
#include <chrono>
#include <filesystem>
#include <istream>
#include <ostream>

#include "commands.h"
#include "signer_io.h"
#include "vey/core/json_text.h"
#include "vey/core/text.h"
#include "vey/vault/keystore.h"
#include "vey/vault/local_account.h"
#include "vey/vault/sign_in_message.h"
#include "vey/vault/website_signin.h"

namespace vey::launcher {
namespace {

constexpr std::string_view kMarker = "·";

// A page's text reaches the terminal with its line breaks, but nothing in it may move the
// cursor, recolour or reorder what is shown: the player approves what they see. Control
// characters other than tab, bidirectional controls and bytes that are not UTF-8 each show as a
// marker.
std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && i + length <= text.size();
    char32_t cp = 0;
    if (valid) {
      cp = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length && valid; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        cp = (cp << 6) | (next & 0x3F);
      }
    }
    if (!valid) {
      out += kMarker;
      ++i;
      continue;
    }
    const bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
    const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (control || bidi) {
      out += kMarker;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool ask_player(Context& ctx, const vault::SigninAsk& ask) {
  ctx.out << "\n"
          << "the page asks for a signature over exactly this:\n"
          << "──\n"
          << terminal_safe(ask.text) << "\n"
          << "──\n";
  if (!ask.why.empty()) ctx.out << "(the page says: " << terminal_safe(ask.why) << ")\n";
  ctx.out << std::flush;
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

  const std::string message = vault::sign_in_message(domain, *account.address, vault::signin_statement(domain),
                                                     *code, std::chrono::system_clock::now());
  ctx.out << "about to sign exactly this, and nothing else:\n"
          << "──\n"
          << message << "\n"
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
  if (ctx.has("--no-watch") || approver.empty()) return 0;

  ctx.out << "\n"
          << "watching for signature requests from that page. Each one is shown in full\n"
          << "and nothing is signed without a yes. Ctrl-C stops watching; the sign-in\n"
          << "itself stays good.\n"
          << std::flush;
  vault::WatchHooks hooks{
      [&ctx](const vault::SigninAsk& ask) { return ask_player(ctx, ask); },
      [&ctx](std::string_view line) { ctx.out << line << "\n" << std::flush; },
  };
  vault::watch_signin(ctx.client(), base, *code, approver, account, hooks);
  ctx.out << "the pairing expired — done. `vey signin` a fresh code to reattach.\n";
  return 0;
}

}  // namespace vey::launcher
