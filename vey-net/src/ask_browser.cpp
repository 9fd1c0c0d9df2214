/*
 * Relays one signature request through the origin to the paired browser wallet. It first refuses
 * an expired pairing or a blank reason, then posts the message and reason to the pairing's ask URL
 * and reads back an id. It then polls that id's URL until the origin reports signed, refused or
 * expired, or until the time limit runs out. Every failure becomes a SignError, and only the
 * holder's refusal sets `refused`.
 */
#include "vey/net/ask_browser.h"

#include "vey/core/text.h"
#include "vey/net/reach.h"
#include "vey/net/url.h"

namespace vey::net {
namespace {

// Every failure path of ask_browser goes through here; only the refused-state branch passes true.
std::unexpected<SignError> ask_failed(std::string message, bool refused = false) {
  return std::unexpected<SignError>(SignError{std::move(message), refused});
}

// The pairing's host as the waiting line shows it: without "https://", but plain http stays said.
std::string shown_host(std::string_view host) {
  return std::string(host.starts_with("https://") ? without_scheme(host) : host);
}

}  // namespace

std::expected<Json, SignError> ask_browser(const Pairing& pairing, OriginClient& client, const NoticeSink& notices,
                                           std::string_view message, std::string_view reason, PollClock& clock,
                                           AskTiming timing) {
  if (!pairing.live_at(clock.unix_seconds())) {
    return ask_failed("the browser pairing expired — run `vey pair` and claim a fresh code in your browser");
  }
  const std::string why(trim(reason));
  if (why.empty()) {
    return ask_failed(
        "a browser-relayed signature needs a stated reason — the person approving it is in another window");
  }

  const std::string ask_url = pairing.host + "/api/signer/" + url_component(pairing.code) + "/ask";
  OriginReply queued =
      client.post_json(ask_url, Json{{"secret", pairing.secret}, {"text", std::string(message)}, {"why", why}});
  // Without a parsed body the ask is worded as unreached. With a body, a non-2xx reply yields the
  // origin's own "error" text on the next line.
  if (!queued.json) {
    return ask_failed(could_not_reach(pairing.host + " to ask for a signature", queued.message));
  }
  if (!queued.ok) return ask_failed(error_text(queued));
  // The id must be a JSON string member of an object reply; anything else ends the ask.
  auto id = queued.json->is_object() ? string_member(*queued.json, "id") : std::nullopt;
  if (!id) return ask_failed("the origin queued the ask and named no id");

  if (notices) {
    notices("waiting for " + pairing.address + " to approve this in the browser (" + shown_host(pairing.host) + ") …");
  }

  // The code, id and secret are each percent-encoded, so none can add path segments or query
  // values.
  const std::string poll_url = ask_url + "/" + url_component(*id) + "?secret=" + url_component(pairing.secret);
  const PollClock::Instant first = clock.monotonic();
  for (;;) {
    OriginReply reply = client.get_json(poll_url);
    if (reply.ok && reply.json && reply.json->is_object()) {
      const Json& body = *reply.json;
      auto state = string_member(body, "state");
      if (state == "signed") {
        auto signature = string_member(body, "signature");
        if (!signature || signature->empty()) return ask_failed("the origin says signed and carries no signature");
        return Json{{"address", pairing.address}, {"backend", "browser-paired"}, {"signature", *signature}};
      }
      if (state == "refused") {
        // An empty refusal would leave the player with no sentence at all.
        auto refusal = string_member(body, "refusal");
        if (!refusal || trim(*refusal).empty()) refusal = "the wallet's holder said no";
        return ask_failed(*refusal, true);
      }
      if (state == "expired") return ask_failed("nobody answered in the browser, and the ask lapsed");
    }
    // Anything else — another state, a 404, no answer — is no decision yet.
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic() - first);
    if (waited > timing.limit - std::chrono::seconds(1)) {
      return ask_failed("no answer from the browser in " + std::to_string(timing.limit.count()) +
                        "s. The ask is still open there — approve it and run this again.");
    }
    clock.sleep(timing.interval);
  }
}

}  // namespace vey::net
