#pragma once
// The two signers of the command-line client — the local account, or the wallet in the player's
// browser reached through the pairing — and the rule that picks one for an operation. A signer is
// built per operation, used, and dropped.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "vey/core/env.h"
#include "vey/core/result.h"
#include "vey/net/ask_browser.h"
#include "vey/net/origin_client.h"
#include "vey/net/pairing.h"
#include "vey/net/poll_clock.h"
#include "vey/vault/local_account.h"
#include "vey/vault/passphrase_prompt.h"
#include "vey/vault/secret.h"
#include "vey/vault/signed_message.h"

namespace vey::vault {

// Where the local signer gets a passphrase when its account is locked.
using PassphraseSource = std::function<Result<Secret>()>;

// terminal_warning, then read_hidden_line with "passphrase: ".
PassphraseSource terminal_passphrase(const PromptStreams& io);

// Why a signature did not come: the local account's words, or the browser's refusal.
using net::SignError;

class Signer {
 public:
  enum class Kind { local, browser_paired };

  static Signer local(LocalAccount account, PassphraseSource passphrase);
  static Signer browser_paired(net::Pairing pairing, net::OriginClient& client, net::NoticeSink notices,
                               net::PollClock& clock = net::PollClock::system(), net::AskTiming timing = {});

  Kind kind() const;
  // Null for the other kind.
  LocalAccount* account();
  const LocalAccount* account() const;
  const net::Pairing* pairing() const;

  // Signs `message` as an EIP-191 personal message. The reason is shown to whoever approves in the
  // browser; the local kind ignores it and asks for the passphrase only while locked.
  std::expected<SignedMessage, SignError> sign(std::string_view message, std::string_view reason);

 private:
  struct Local {
    LocalAccount account;
    PassphraseSource passphrase;
  };
  struct Browser {
    net::Pairing pairing;
    net::OriginClient* client;
    net::NoticeSink notices;
    net::PollClock* clock;
    net::AskTiming timing;
  };
  explicit Signer(std::variant<Local, Browser> kind) : kind_(std::move(kind)) {}
  std::variant<Local, Browser> kind_;
};

struct SignerSetup {
  const Environment& env;  // keystore and pairing locations
  net::OriginClient& client;
  net::NoticeSink notices;      // the other-origin notice and relay progress
  PassphraseSource passphrase;  // for a locked local account
  net::PollClock& clock = net::PollClock::system();
  net::AskTiming timing = {};
};

// --local forces the local account; otherwise a live pairing wins, then an existing keystore.
// A pairing made against another origin is still used, after a notice. With neither: the text
// that names both ways to get a signer.
Result<Signer> choose_signer(bool force_local, std::string_view current_origin, const SignerSetup& setup);

}  // namespace vey::vault
