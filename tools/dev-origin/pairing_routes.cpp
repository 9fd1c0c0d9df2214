// The pairing relay, in memory: a machine starts a pairing, a browser claims its code, and the
// machine's signature requests wait here until the browser answers them.
//
// Machine side (what `vey pair` and the browser signer speak):
//   POST /api/signer/start                    {}                        -> {code, secret}
//   GET  /api/signer/{code}?secret=S                                    -> {state: "waiting"} or
//                                                {state: "paired", address, expires_at}; 404 when
//                                                the code expired or never existed
//   POST /api/signer/{code}/ask               {secret, text, why}       -> {id}
//   GET  /api/signer/{code}/ask/{id}?secret=S                           -> {state: "pending" |
//                                                "signed" (signature) | "refused" (refusal) |
//                                                "expired"}
//
// Browser side, for trying the flow by hand or from a script (there is no wallet here, so the
// caller names the address and brings the signature):
//   GET  /dev/pair/codes                      codes waiting for a browser -> {codes: [...]}
//   POST /dev/pair/claim   {code, address}    claims a code ("ABCD-2345" or "ABCD2345")
//   GET  /dev/pair/asks                       open asks -> {asks: [{code, id, text, why}]}
//   POST /dev/pair/answer  {code, id, signature} or {code, id, refusal} or {code, id, expire: true}
//
// For example:
//   curl -s $ORIGIN/dev/pair/codes
//   curl -s -d '{"code":"ABCD-2345","address":"0x…"}' $ORIGIN/dev/pair/claim
//   curl -s -d '{"code":"ABCD2345","id":"1","refusal":"not now"}' $ORIGIN/dev/pair/answer
//
// Codes live 10 minutes unclaimed; a claimed pairing lives 24 hours; an ask lapses after 3 minutes.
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
constexpr std::time_t kPairingLife = 24 * 60 * 60;
constexpr std::time_t kAskLife = 3 * 60;

struct Ask {
  std::string text;
  std::string why;
  std::string state = "pending";
  std::string signature;
  std::string refusal;
  std::time_t created = 0;
};

struct Pairing {
  std::string secret;
  std::time_t created = 0;
  std::string address;  // empty until claimed
  std::time_t expires_at = 0;
  std::map<std::string, Ask> asks;
  int next_ask = 1;
};

struct Relay {
  std::mutex lock;
  std::map<std::string, Pairing> pairings;

  // The live pairing for `code`, dropping it when its time is up.
  Pairing* find(const std::string& code, std::time_t now) {
    auto it = pairings.find(code);
    if (it == pairings.end()) return nullptr;
    Pairing& p = it->second;
    bool dead = p.address.empty() ? now - p.created >= kCodeLife : now >= p.expires_at;
    if (dead) {
      pairings.erase(it);
      return nullptr;
    }
    for (auto& [id, ask] : p.asks) {
      if (ask.state == "pending" && now - ask.created >= kAskLife) ask.state = "expired";
    }
    return &p;
  }
};

Relay& relay() {
  static Relay r;
  return r;
}

std::string new_code() {
  // No 0/O or 1/I: people type these.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  auto bytes = random_bytes(8).value_or(std::string(8, '\0'));
  std::string code;
  for (unsigned char b : bytes) code += kAlphabet[b % kAlphabet.size()];
  return code;
}

bool secret_matches(const httplib::Request& req, const Pairing& p) {
  return req.has_param("secret") && req.get_param_value("secret") == p.secret;
}

void machine_routes(httplib::Server& s) {
  s.Post("/api/signer/start", [](const httplib::Request&, httplib::Response& res) {
    auto secret = random_bytes(24);
    if (!secret) return reply(res, 500, {{"error", "no entropy: " + secret.error()}});
    std::lock_guard guard(relay().lock);
    std::string code = new_code();
    while (relay().pairings.contains(code)) code = new_code();
    Pairing p;
    p.secret = hex_encode(*secret);
    p.created = std::time(nullptr);
    relay().pairings[code] = p;
    reply(res, 200, {{"code", code}, {"secret", p.secret}});
  });

  s.Get(R"(/api/signer/([A-Za-z0-9]+))", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(relay().lock);
    Pairing* p = relay().find(req.matches[1], std::time(nullptr));
    if (p == nullptr) return reply(res, 404, {{"error", "no such code — it expired or never existed"}});
    if (!secret_matches(req, *p)) return reply(res, 403, {{"error", "wrong secret for this pairing"}});
    if (p->address.empty()) return reply(res, 200, {{"state", "waiting"}});
    reply(res, 200, {{"state", "paired"}, {"address", p->address}, {"expires_at", p->expires_at}});
  });

  s.Post(R"(/api/signer/([A-Za-z0-9]+)/ask)", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(relay().lock);
    Pairing* p = relay().find(req.matches[1], std::time(nullptr));
    if (p == nullptr) return reply(res, 404, {{"error", "no such pairing — it expired or never existed"}});
    if (string_member(*body, "secret") != p->secret)
      return reply(res, 403, {{"error", "wrong secret for this pairing"}});
    if (p->address.empty()) return reply(res, 409, {{"error", "no browser has claimed this code yet"}});
    auto text = string_member(*body, "text");
    auto why = string_member(*body, "why");
    if (!text || !why || trim(*why).empty()) return reply(res, 400, {{"error", "an ask needs a text and a reason"}});
    std::string id = std::to_string(p->next_ask++);
    p->asks[id] = Ask{*text, *why, "pending", "", "", std::time(nullptr)};
    reply(res, 200, {{"id", id}});
  });

  s.Get(R"(/api/signer/([A-Za-z0-9]+)/ask/([0-9]+))", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(relay().lock);
    Pairing* p = relay().find(req.matches[1], std::time(nullptr));
    if (p == nullptr) return reply(res, 404, {{"error", "no such pairing"}});
    if (!secret_matches(req, *p)) return reply(res, 403, {{"error", "wrong secret for this pairing"}});
    auto it = p->asks.find(req.matches[2]);
    if (it == p->asks.end()) return reply(res, 404, {{"error", "no such ask"}});
    const Ask& ask = it->second;
    Json out{{"state", ask.state}};
    if (ask.state == "signed") out["signature"] = ask.signature;
    if (ask.state == "refused" && !ask.refusal.empty()) out["refusal"] = ask.refusal;
    reply(res, 200, out);
  });
}

void browser_routes(httplib::Server& s) {
  s.Get("/dev/pair/codes", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard guard(relay().lock);
    Json codes = Json::array();
    const std::time_t now = std::time(nullptr);
    for (auto it = relay().pairings.begin(); it != relay().pairings.end();) {
      std::string code = it->first;
      ++it;  // find() may drop the current entry
      Pairing* p = relay().find(code, now);
      if (p != nullptr && p->address.empty()) codes.push_back(code);
    }
    reply(res, 200, {{"codes", codes}});
  });

  s.Post("/dev/pair/claim", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    auto address = string_member(*body, "address");
    if (!address || address->empty()) return reply(res, 400, {{"error", "name the wallet's address"}});
    std::lock_guard guard(relay().lock);
    const std::string code = typed_code(string_member(*body, "code").value_or(""));
    const std::time_t now = std::time(nullptr);
    Pairing* p = relay().find(code, now);
    if (p == nullptr) return reply(res, 404, {{"error", "no such code — it expired or never existed"}});
    if (!p->address.empty()) return reply(res, 409, {{"error", "that code was already claimed"}});
    p->address = *address;
    p->expires_at = now + kPairingLife;
    reply(res, 200, {{"ok", true}, {"code", code}, {"expires_at", p->expires_at}});
  });

  s.Get("/dev/pair/asks", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard guard(relay().lock);
    Json asks = Json::array();
    const std::time_t now = std::time(nullptr);
    for (auto it = relay().pairings.begin(); it != relay().pairings.end();) {
      std::string code = it->first;
      ++it;
      Pairing* p = relay().find(code, now);
      if (p == nullptr) continue;
      for (const auto& [id, ask] : p->asks) {
        if (ask.state == "pending") asks.push_back({{"code", code}, {"id", id}, {"text", ask.text}, {"why", ask.why}});
      }
    }
    reply(res, 200, {{"asks", asks}});
  });

  s.Post("/dev/pair/answer", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    std::lock_guard guard(relay().lock);
    Pairing* p = relay().find(typed_code(string_member(*body, "code").value_or("")), std::time(nullptr));
    if (p == nullptr) return reply(res, 404, {{"error", "no such pairing"}});
    auto it = p->asks.find(string_member(*body, "id").value_or(""));
    if (it == p->asks.end()) return reply(res, 404, {{"error", "no such ask"}});
    Ask& ask = it->second;
    if (ask.state != "pending") return reply(res, 409, {{"error", "that ask is already " + ask.state}});
    if (auto signature = string_member(*body, "signature")) {
      ask.state = "signed";
      ask.signature = *signature;
    } else if (bool_member(*body, "expire") == true) {
      ask.state = "expired";
    } else {
      ask.state = "refused";
      ask.refusal = string_member(*body, "refusal").value_or("");
    }
    reply(res, 200, {{"ok", true}, {"state", ask.state}});
  });

  s.Get("/pair.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html><meta charset=utf-8><title>pair a wallet</title>"
        "<h1>Pair a wallet</h1>"
        "<p>This development origin has no wallet page. Claim a code from a terminal:</p>"
        "<pre>curl -d '{\"code\":\"ABCD-2345\",\"address\":\"0x…\"}' /dev/pair/claim</pre>"
        "<p>Open asks are listed at <a href=/dev/pair/asks>/dev/pair/asks</a> and answered with "
        "POST /dev/pair/answer.</p>",
        "text/html; charset=utf-8");
  });
}

RouteSet routes{[](httplib::Server& s, DevOrigin&) {
  machine_routes(s);
  browser_routes(s);
}};

}  // namespace
}  // namespace vey::devorigin
