/*
 * Builds and runs a signer that is either a local keystore account or a browser pairing. Signer
 * keeps one of the two in a variant, and sign() branches on it. On the local branch it unlocks the
 * account on demand through a passphrase callback. On the browser branch it relays the message
 * through net::ask_browser. choose_signer picks the kind: a forced-local flag wins first, then a
 * saved pairing, then an existing keystore; with none of these it returns an error that names the
 * setup commands.
 */
#include "vey/vault/signer.h"

#include <filesystem>

#include "vey/vault/keystore.h"

namespace vey::vault {
namespace {

// Wraps the text in a SignError, so every failure branch in sign() returns the same unexpected
// type.
std::unexpected<SignError> sign_failed(std::string message) {
  return std::unexpected<SignError>(SignError{std::move(message)});
}

}  // namespace

// The lambda keeps its own copy of io. On each call it prints the terminal warning and then reads
// one hidden line.
PassphraseSource terminal_passphrase(const PromptStreams& io) {
  return [io]() -> Result<Secret> {
    terminal_warning(io);
    return read_hidden_line("passphrase: ", io);
  };
}

Signer Signer::local(LocalAccount account, PassphraseSource passphrase) {
  return Signer(Local{std::move(account), std::move(passphrase)});
}

// Only pointers to client and clock are stored, so both must outlive the returned Signer.
Signer Signer::browser_paired(net::Pairing pairing, net::OriginClient& client, net::NoticeSink notices,
                              net::PollClock& clock, net::AskTiming timing) {
  return Signer(Browser{std::move(pairing), &client, std::move(notices), &clock, timing});
}

// Any variant that does not hold Local is reported as browser_paired.
Signer::Kind Signer::kind() const {
  return std::holds_alternative<Local>(kind_) ? Kind::local : Kind::browser_paired;
}

// Returns null for a browser-paired signer; pairing() below returns null for a local one.
LocalAccount* Signer::account() {
  auto* local = std::get_if<Local>(&kind_);
  return local != nullptr ? &local->account : nullptr;
}

const LocalAccount* Signer::account() const {
  const auto* local = std::get_if<Local>(&kind_);
  return local != nullptr ? &local->account : nullptr;
}

const net::Pairing* Signer::pairing() const {
  const auto* browser = std::get_if<Browser>(&kind_);
  return browser != nullptr ? &browser->pairing : nullptr;
}

// A local account that is already unlocked signs at once. A locked one must be unlocked first, and
// that needs a passphrase source.
std::expected<SignedMessage, SignError> Signer::sign(std::string_view message, std::string_view reason) {
  if (auto* local = std::get_if<Local>(&kind_)) {
    if (!local->account.unlocked()) {
      // An empty std::function cannot be called, so its absence is checked before prompting.
      if (!local->passphrase) return sign_failed("the local account is locked and nothing can ask for its passphrase");
      auto passphrase = local->passphrase();
      if (!passphrase) return sign_failed(passphrase.error());
      // After a successful unlock the account reports unlocked(), so later sign() calls skip the
      // prompt.
      if (auto unlocked = local->account.unlock(passphrase->view()); !unlocked) return sign_failed(unlocked.error());
    }
    auto signed_message = local->account.sign(message);
    if (!signed_message) return sign_failed(signed_message.error());
    return *signed_message;
  }
  // This is reached only when the variant does not hold Local, so std::get<Browser> relies on
  // Browser being the only other alternative.
  auto& browser = std::get<Browser>(kind_);
  auto relayed = net::ask_browser(browser.pairing, *browser.client, browser.notices, message, reason, *browser.clock,
                                  browser.timing);
  // The relay's error is passed on as is, so its type must convert to SignError.
  if (!relayed) return std::unexpected(std::move(relayed.error()));
  // If the reply has no "signature" member, the result carries an empty signature instead of
  // failing. The address comes from the pairing, not from the reply.
  return SignedMessage{browser.pairing.address, kBackendBrowserPaired, relayed->value("signature", std::string())};
}

// The account and the pairing are both loaded before the choice is made, even when the chosen
// branch uses neither.
Result<Signer> choose_signer(bool force_local, std::string_view current_origin, const SignerSetup& setup) {
  const std::filesystem::path keystore = keystore_path(setup.env);
  LocalAccount account = LocalAccount::open(keystore);
  // The pairing file's path is derived from the environment and the keystore path. The current
  // unix time is passed along with it.
  auto pairing = net::load_pairing(net::pairing_path(setup.env, keystore), setup.clock.unix_seconds());
  const bool have_keystore = keystore_exists(keystore);

  if (force_local) {
    if (!have_keystore) {
      return fail("--local, and there is no account at " + keystore.string() +
                  " — `vey account new` makes one (or `import`)");
    }
    return Signer::local(std::move(account), setup.passphrase);
  }
  // A saved pairing is preferred over an existing keystore unless force_local is set.
  if (pairing) {
    const std::string paired_host = net::without_trailing_slashes(pairing->host);
    const std::string origin = net::without_trailing_slashes(current_origin);
    if (paired_host != origin && setup.notices) {
      setup.notices("the pairing was made against " + pairing->host + " — asking there, not " +
                    std::string(current_origin));
    }
    return Signer::browser_paired(std::move(*pairing), setup.client, setup.notices, setup.clock, setup.timing);
  }
  // A keystore is the fallback when there is no pairing. The account opened above is moved into
  // the signer.
  if (have_keystore) return Signer::local(std::move(account), setup.passphrase);
  return fail(
      "no signer on this machine. Two doors, and neither needs the other:\n"
      "  vey pair          use the wallet in your browser — nothing is written to disk that can sign\n"
      "  vey account new   make an account here — generated on this box, transmitted nowhere\n"
      "the origin is " +
      std::string(current_origin));
}

}  // namespace vey::vault
