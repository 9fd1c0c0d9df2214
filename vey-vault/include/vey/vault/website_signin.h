#pragma once
// Signing a browser page in as the local account: the page shows a code, the player types it
// here, and an EIP-4361 message with that code as its nonce is signed and handed to the origin.
// Afterwards the page may ask for more signatures; each is shown in full and signed only on a yes.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"
#include "vey/net/poll_clock.h"
#include "vey/vault/local_account.h"

namespace vey::vault {

// ASCII letters upper-cased, every "-" removed.
std::string normalise_signin_code(std::string_view typed);

// The normalised code, or the nonce rule's complaint wrapped in a sign-in sentence.
Result<std::string> signin_code(std::string_view typed);

// The origin base without its scheme and trailing "/": what the page's browser shows as the host.
std::string signin_domain(std::string_view base);

// The EIP-4361 statement line for a website sign-in.
std::string signin_statement(std::string_view domain);

// GET {base}/api/signin/{code}/challenge: is the page waiting with this code? Only that the reply
// is JSON matters.
Status request_challenge(net::OriginClient& client, std::string_view base, std::string_view code);

// POST the signed message; the origin's reply on success.
Result<Json> deliver_proof(net::OriginClient& client, std::string_view base, std::string_view code,
                           std::string_view message, std::string_view signature);

struct SigninAsk {
  std::string id;
  std::string text;
  std::string why;  // empty when the page gave none
};

struct AsksPoll {
  bool over = false;  // the origin says the sign-in is gone
  std::vector<SigninAsk> asks;
};

// One look at the page's pending asks. A failed request reads as no asks.
AsksPoll poll_signin_asks(net::OriginClient& client, std::string_view base, std::string_view code,
                          std::string_view approver);

enum class AnswerOutcome { signed_delivered, refused_delivered, undelivered };

// The line the player sees for an outcome.
std::string_view answer_line(AnswerOutcome outcome);

struct WatchHooks {
  // Shows the ask in full and returns whether the player said yes.
  std::function<bool(const SigninAsk&)> approve;
  // One line per answered ask.
  std::function<void(std::string_view line)> report;
};

struct WatchTiming {
  std::chrono::milliseconds interval{2000};
};

// Waits, polls the asks, answers each one (a signature on yes, a refusal otherwise — the page is
// always told), and repeats until the origin reports the sign-in gone. `account` must be unlocked.
void watch_signin(net::OriginClient& client, std::string_view base, std::string_view code, std::string_view approver,
                  LocalAccount& account, const WatchHooks& hooks, net::PollClock& clock = net::PollClock::system(),
                  WatchTiming timing = {});

}  // namespace vey::vault
