#pragma once
// One signature request relayed through the origin to the paired browser wallet, where a person
// approves or refuses it.
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/net/origin_client.h"
#include "vey/net/pairing.h"
#include "vey/net/poll_clock.h"

namespace vey::net {

// Receives one-line progress texts while a relayed signature is pending.
using NoticeSink = std::function<void(std::string_view text)>;

// Why a signature did not come, whoever was asked for it.
struct SignError {
  std::string message;
  bool refused = false;  // the wallet's holder said no
};

struct AskTiming {
  std::chrono::milliseconds interval{1500};
  std::chrono::seconds limit{180};
};

// Queues `message` with the stated `reason` at the pairing's own host and polls until the browser
// signs, refuses, lets the ask lapse, or `limit` passes. The result is the signed-message object
// {"address": <the pairing's address>, "backend": "browser-paired", "signature": …}; the signature
// is not verified here.
std::expected<Json, SignError> ask_browser(const Pairing& pairing, OriginClient& client, const NoticeSink& notices,
                                           std::string_view message, std::string_view reason,
                                           PollClock& clock = PollClock::system(), AskTiming timing = {});

}  // namespace vey::net
