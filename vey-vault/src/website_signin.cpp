/*
 * Runs the command-line side of a website sign-in that uses a code typed from the browser page.
 * The typed code is normalised and checked, then request_challenge and deliver_proof talk to the
 * origin. Every request goes to a URL of the form base/api/signin/<code>/<action>. watch_signin
 * then loops: it polls the code's pending asks, lets a hook approve or refuse each one, signs
 * approved text with the local account, and posts an answer. It stops only when the origin answers
 * the poll with 404.
 */
#include "vey/vault/website_signin.h"

#include "vey/net/reach.h"
#include "vey/net/url.h"
#include "vey/vault/sign_in_message.h"

namespace vey::vault {
namespace {

std::string signin_url(std::string_view base, std::string_view code, std::string_view rest) {
  return std::string(base) + "/api/signin/" + net::url_component(code) + std::string(rest);
}

std::string non_empty_or(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// An answer counts as delivered only if the reply is ok and its JSON is an object whose "ok"
// member is true. is_signature then picks which delivered outcome to report.
AnswerOutcome post_answer(net::OriginClient& client, std::string_view base, std::string_view code, Json body,
                          bool is_signature) {
  net::OriginReply reply = client.post_json(signin_url(base, code, "/answer"), body);
  // Comparing with true makes an absent "ok" or a false one count as undelivered.
  bool delivered = reply.ok && reply.json && reply.json->is_object() && bool_member(*reply.json, "ok") == true;
  if (!delivered) return AnswerOutcome::undelivered;
  return is_signature ? AnswerOutcome::signed_delivered : AnswerOutcome::refused_delivered;
}

}  // namespace

// Removes every hyphen and upper-cases ASCII a–z, keeping all other characters as they are. For
// example, "abcd-2345" becomes "ABCD2345".
std::string normalise_signin_code(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (char c : typed) {
    if (c == '-') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// check_nonce sees the normalised form, so hyphens and lower case in what the user typed never
// cause a failure.
Result<std::string> signin_code(std::string_view typed) {
  std::string code = normalise_signin_code(typed);
  if (auto rule = check_nonce(code); !rule) {
    // Some rule texts end a sentence already: one full stop between the two.
    std::string reason = rule.error();
    if (!reason.ends_with('.')) reason += '.';
    return fail("that is not a sign-in code — " + reason + " The browser page shows one like ABCD-2345.");
  }
  return code;
}

// The scheme is removed first and trailing slashes after it.
std::string signin_domain(std::string_view base) {
  return net::without_trailing_slashes(net::without_scheme(base));
}

std::string signin_statement(std::string_view domain) {
  return "Sign in to " + std::string(domain) +
         " in a web browser. This signature authorises nothing and moves no funds.";
}

// Any JSON body counts as success, whatever the status. Without JSON, the code looks in order at
// 404 (expired or mistyped), 409 (already used), a reply that carries a message, and finally an
// unreachable origin.
Status request_challenge(net::OriginClient& client, std::string_view base, std::string_view code) {
  net::OriginReply reply = client.get_json(signin_url(base, code, "/challenge"));
  if (reply.json) return {};
  if (reply.status == 404) {
    return fail(std::string(code) +
                " is not waiting to sign in — the code expired or was mistyped. The browser page shows a fresh one.");
  }
  if (reply.status == 409) return fail("that code was already used — a sign-in code works once");
  if (reply.answered) return fail("the origin refused the code — " + reply.message);
  return fail(net::could_not_reach(base, reply.message));
}

// The proof is posted as a JSON object with message and signature. On success the whole reply JSON
// is returned to the caller.
Result<Json> deliver_proof(net::OriginClient& client, std::string_view base, std::string_view code,
                           std::string_view message, std::string_view signature) {
  net::OriginReply reply = client.post_json(
      signin_url(base, code, "/proof"), Json{{"message", std::string(message)}, {"signature", std::string(signature)}});
  if (!reply.json) {
    return fail("could not deliver the proof — " + reply.message);
  }
  // A reply that is not an object, or whose "ok" is missing or not true, is a refusal.
  const Json* ok = reply.json->is_object() ? member(*reply.json, "ok") : nullptr;
  if (ok == nullptr || *ok != true) {
    auto error = reply.json->is_object() ? string_member(*reply.json, "error") : std::nullopt;
    // The reason falls back from the reply's "error" member to reply.message, and then to "no
    // reason given" when the chosen text is empty.
    return fail("the origin refused the proof — " + non_empty_or(error.value_or(reply.message), "no reason given"));
  }
  return *reply.json;
}

// The approver is URL-escaped and appended after "?approver=". A 404 marks the sign-in as over.
// Any other failure returns an empty poll that is not over, so the watcher keeps trying.
AsksPoll poll_signin_asks(net::OriginClient& client, std::string_view base, std::string_view code,
                          std::string_view approver) {
  net::OriginReply reply = client.get_json(signin_url(base, code, "/asks?approver=") + net::url_component(approver));
  AsksPoll poll;
  if (reply.status == 404) {
    poll.over = true;
    return poll;
  }
  if (!reply.ok || !reply.json || !reply.json->is_object()) return poll;
  const Json* asks = member(*reply.json, "asks");
  if (asks == nullptr || !asks->is_array()) return poll;
  // Asks that lack a non-empty id or a non-empty text are skipped. A missing "why" becomes an
  // empty string.
  for (const Json& item : *asks) {
    if (!item.is_object()) continue;
    auto id = string_member(item, "id");
    auto text = string_member(item, "text");
    if (!id || id->empty() || !text || text->empty()) continue;
    poll.asks.push_back(SigninAsk{*id, *text, string_member(item, "why").value_or("")});
  }
  return poll;
}

// undelivered breaks out of the switch and shares the final return with any value not listed.
std::string_view answer_line(AnswerOutcome outcome) {
  switch (outcome) {
    case AnswerOutcome::signed_delivered:
      return "signed and delivered";
    case AnswerOutcome::refused_delivered:
      return "refused, and the page was told";
    case AnswerOutcome::undelivered:
      break;
  }
  return "could not deliver the answer — the page will see it lapse";
}

// The loop sleeps before each poll, so the first request comes one interval after the call. It
// returns only when a poll reports over.
void watch_signin(net::OriginClient& client, std::string_view base, std::string_view code, std::string_view approver,
                  LocalAccount& account, const WatchHooks& hooks, net::PollClock& clock, WatchTiming timing) {
  for (;;) {
    clock.sleep(timing.interval);
    AsksPoll poll = poll_signin_asks(client, base, code, approver);
    if (poll.over) return;
    for (const SigninAsk& ask : poll.asks) {
      // Every answer carries the approver and the ask id. The branches below add exactly one of
      // signature or refusal.
      Json body{{"approver", std::string(approver)}, {"id", ask.id}};
      bool is_signature = false;
      // With no approve hook set, each ask is refused. When signing an approved ask fails, the
      // failure text is sent as the refusal.
      if (hooks.approve && hooks.approve(ask)) {
        if (auto signed_message = account.sign(ask.text)) {
          body["signature"] = signed_message->signature;
          is_signature = true;
        } else {
          body["refusal"] = "the launcher could not sign: " + signed_message.error();
        }
      } else {
        body["refusal"] = "the player said no";
      }
      AnswerOutcome outcome = post_answer(client, base, code, std::move(body), is_signature);
      // report is optional. It gets one line per ask, in poll order.
      if (hooks.report) hooks.report(answer_line(outcome));
    }
  }
}

}  // namespace vey::vault
