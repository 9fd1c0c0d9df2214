// The website sign-in exchange, in memory: a page shows a code, the launcher signs an EIP-4361
// message with that code as its nonce, and the page may then ask the launcher for signatures.
//
// Launcher side (what `vey signin` speaks):
//   GET  /api/signin/{code}/challenge                     -> {code, domain}; 404 unknown or
//                                                            expired, 409 already used
//   POST /api/signin/{code}/proof    {message, signature} -> {ok: true, approver, address}
//   GET  /api/signin/{code}/asks?approver=A               -> {asks: [{id, text, why}]}; 404 once
//                                                            the sign-in is over
//   POST /api/signin/{code}/answer   {approver, id, signature} or {approver, id, refusal}
//                                                         -> {ok: true}
//
// Page side, for trying the flow by hand or from a script:
//   POST /dev/signin/new                              a fresh code -> {code: "ABCD-2345"}
//   POST /dev/signin/ask     {code, text, why}        queue an ask for the launcher -> {id}
//   GET  /dev/signin/state?code=C                     who signed in, and every ask with its answer
//   POST /dev/signin/end     {code}                   end the sign-in (the launcher stops watching)
//
// For example:
//   curl -s -d '{}' $ORIGIN/dev/signin/new
//   vey --host $ORIGIN signin ABCD-2345
//   curl -s -d '{"code":"ABCD-2345","text":"hello","why":"a test"}' $ORIGIN/dev/signin/ask
//
// This origin holds no key material and does not check signatures: a proof is accepted when its
// message carries the code as its nonce and its signature has the right shape. The address it
// reports is the one the message names. Codes wait 10 minutes; a sign-in lasts an hour.
#include <httplib.h>

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "dev_origin.h"
#include "route_helpers.h"
#include "vey/core/json_text.h"
#include "vey/core/random.h"
#include "vey/core/text.h"

namespace vey::devorigin {
namespace {

constexpr std::time_t kCodeLife = 10 * 60;
constexpr std::time_t kSigninLife = 60 * 60;

struct PageAsk {
  std::string text;
  std::string why;
  std::string state = "pending";  // then "signed" or "refused"
  std::string answer;             // the signature or the refusal
};

struct Signin {
  std::time_t created = 0;
  std::time_t signed_in_at = 0;  // 0 while waiting for the proof
  std::string approver;
  std::string address;
  std::map<std::string, PageAsk> asks;
  int next_ask = 1;
  bool ended = false;
};

struct Exchange {
  std::mutex lock;
  std::map<std::string, Signin> signins;

  Signin* find(const std::string& code, std::time_t now) {
    auto it = signins.find(code);
    if (it == signins.end()) return nullptr;
    Signin& s = it->second;
    bool dead = s.ended || (s.signed_in_at == 0 ? now - s.created >= kCodeLife : now - s.signed_in_at >= kSigninLife);
    if (dead) {
      signins.erase(it);
      return nullptr;
    }
    return &s;
  }
};

Exchange& exchange() {
  static Exchange e;
  return e;
}

std::string shown_code(const std::string& code) {
  return code.substr(0, 4) + "-" + code.substr(4);
}

bool is_signature_text(std::string_view s) {
  if (!s.starts_with("0x") || s.size() != 132) return false;
  for (char c : s.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The second line of an EIP-4361 message is the account's address.
std::string message_address(const std::string& message) {
  auto lines = split(message, '\n');
  return lines.size() > 1 ? lines[1] : std::string();
}

void launcher_routes(httplib::Server& s) {
  s.Get(R"(/api/signin/([A-Za-z0-9]+)/challenge)", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(exchange().lock);
    const std::string code = req.matches[1];
    Signin* si = exchange().find(code, std::time(nullptr));
    if (si == nullptr) return reply(res, 404, {{"error", "no page is waiting with that code"}});
    if (si->signed_in_at != 0) return reply(res, 409, {{"error", "that code was already used"}});
    reply(res, 200, {{"code", code}, {"domain", req.get_header_value("Host")}});
  });

  s.Post(R"(/api/signin/([A-Za-z0-9]+)/proof)", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(exchange().lock);
    const std::string code = req.matches[1];
    Signin* si = exchange().find(code, std::time(nullptr));
    if (si == nullptr) return reply(res, 404, {{"error", "no page is waiting with that code"}});
    if (si->signed_in_at != 0) return reply(res, 409, {{"error", "that code was already used"}});
    const std::string message = string_member(*body, "message").value_or("");
    if (message.find("\nNonce: " + code + "\n") == std::string::npos) {
      return reply(res, 400, {{"error", "the message does not carry this code as its nonce"}});
    }
    if (!is_signature_text(string_member(*body, "signature").value_or(""))) {
      return reply(res, 400, {{"error", "that is not a signature"}});
    }
    auto approver = random_bytes(16);
    if (!approver) return reply(res, 500, {{"error", "no entropy: " + approver.error()}});
    si->signed_in_at = std::time(nullptr);
    si->approver = hex_encode(*approver);
    si->address = message_address(message);
    reply(res, 200, {{"ok", true}, {"approver", si->approver}, {"address", si->address}});
  });

  s.Get(R"(/api/signin/([A-Za-z0-9]+)/asks)", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(exchange().lock);
    Signin* si = exchange().find(req.matches[1], std::time(nullptr));
    if (si == nullptr || si->signed_in_at == 0) return reply(res, 404, {{"error", "no such sign-in"}});
    if (req.get_param_value("approver") != si->approver) return reply(res, 403, {{"error", "wrong approver"}});
    Json asks = Json::array();
    for (const auto& [id, ask] : si->asks) {
      if (ask.state == "pending") asks.push_back({{"id", id}, {"text", ask.text}, {"why", ask.why}});
    }
    reply(res, 200, {{"asks", asks}});
  });

  s.Post(R"(/api/signin/([A-Za-z0-9]+)/answer)", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(exchange().lock);
    Signin* si = exchange().find(req.matches[1], std::time(nullptr));
    if (si == nullptr || si->signed_in_at == 0) return reply(res, 404, {{"error", "no such sign-in"}});
    if (string_member(*body, "approver") != si->approver) return reply(res, 403, {{"error", "wrong approver"}});
    auto it = si->asks.find(string_member(*body, "id").value_or(""));
    if (it == si->asks.end()) return reply(res, 404, {{"error", "no such ask"}});
    if (it->second.state != "pending") return reply(res, 409, {{"error", "that ask was already answered"}});
    if (auto signature = string_member(*body, "signature")) {
      it->second.state = "signed";
      it->second.answer = *signature;
    } else {
      it->second.state = "refused";
      it->second.answer = string_member(*body, "refusal").value_or("");
    }
    reply(res, 200, {{"ok", true}});
  });
}

void page_routes(httplib::Server& s) {
  s.Post("/dev/signin/new", [](const httplib::Request&, httplib::Response& res) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::lock_guard guard(exchange().lock);
    std::string code;
    do {
      auto bytes = random_bytes(8);
      if (!bytes) return reply(res, 500, {{"error", "no entropy: " + bytes.error()}});
      code.clear();
      for (unsigned char b : *bytes) code += kAlphabet[b % kAlphabet.size()];
    } while (exchange().signins.contains(code));
    exchange().signins[code].created = std::time(nullptr);
    reply(res, 200, {{"code", shown_code(code)}});
  });

  s.Post("/dev/signin/ask", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(exchange().lock);
    Signin* si = exchange().find(typed_code(string_member(*body, "code").value_or("")), std::time(nullptr));
    if (si == nullptr || si->signed_in_at == 0)
      return reply(res, 404, {{"error", "nobody is signed in with that code"}});
    auto text = string_member(*body, "text");
    if (!text || text->empty()) return reply(res, 400, {{"error", "an ask needs a text"}});
    std::string id = std::to_string(si->next_ask++);
    si->asks[id] = PageAsk{*text, string_member(*body, "why").value_or(""), "pending", ""};
    reply(res, 200, {{"id", id}});
  });

  s.Get("/dev/signin/state", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(exchange().lock);
    Signin* si = exchange().find(typed_code(req.get_param_value("code")), std::time(nullptr));
    if (si == nullptr) return reply(res, 404, {{"error", "no such sign-in"}});
    Json asks = Json::array();
    for (const auto& [id, ask] : si->asks) {
      asks.push_back({{"id", id}, {"text", ask.text}, {"state", ask.state}, {"answer", ask.answer}});
    }
    reply(res, 200, {{"signed_in", si->signed_in_at != 0}, {"address", si->address}, {"asks", asks}});
  });

  s.Post("/dev/signin/end", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(exchange().lock);
    Signin* si = exchange().find(typed_code(string_member(*body, "code").value_or("")), std::time(nullptr));
    if (si == nullptr) return reply(res, 404, {{"error", "no such sign-in"}});
    si->ended = true;
    reply(res, 200, {{"ok", true}});
  });
}

RouteSet routes{[](httplib::Server& s, DevOrigin&) {
  launcher_routes(s);
  page_routes(s);
}};

}  // namespace
}  // namespace vey::devorigin
