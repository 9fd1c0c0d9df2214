// The lines of `vey check` that turn on what the origin and the signer said.
#include <gtest/gtest.h>

#include "check_report.h"
#include "vey/vault/local_account.h"

namespace vey::launcher {
namespace {

// A reply that reached the origin with status 200. Passing nullopt stands for a body that was not
// JSON: `ok` is false and the message says why.
net::OriginReply answered(std::optional<Json> json) {
  net::OriginReply r;
  r.answered = true;
  r.ok = json.has_value();
  r.json = std::move(json);
  r.status = 200;
  if (!r.ok) r.message = "the reply is not JSON: syntax error";
  return r;
}

// A request that never reached the origin; only the failure message is set.
net::OriginReply unreached(std::string message) {
  net::OriginReply r;
  r.message = std::move(message);
  return r;
}

net::OriginReply publishes(std::string version) {
  return answered(Json{{"client", {{"version", version}}}});
}

TEST(CheckReport, OriginAndClientLines) {
  const std::string origin = "https://o.example";
  // An answered origin prints its URL even when the body is unusable; an unreached one prints the
  // failure instead.
  EXPECT_EQ(check_origin_line(answered(std::nullopt), origin), "origin      https://o.example\n");
  EXPECT_EQ(check_origin_line(unreached("Couldn't connect to server"), origin),
            "origin      Couldn't connect to server\n");

  net::OriginReply not_found = answered(std::nullopt);
  not_found.status = 404;
  struct Case {
    net::OriginReply reply;
    std::string lines;
  };
  // The expected lines assume the running client is 0.6.1. "0.6.10" counts as newer, so versions
  // compare by number, not as strings. A prerelease of 0.6.1 counts as behind it. An escape
  // sequence is printed as "·". A 404, a non-string version or a non-object body all read as
  // publishing no client.
  const std::vector<Case> cases = {
      {publishes("0.6.1"), "client      0.6.1 — current\n"},
      {publishes("0.6.10"), "client      0.6.1 — 0.6.10 is published\n            https://o.example/download.html\n"},
      {publishes("0.6.1-rc1"), "client      0.6.1 — ahead of the origin's 0.6.1-rc1\n"},
      {publishes("0.5\x1b[2J"), "client      0.6.1 — ahead of the origin's 0.5·\n"},
      {answered(std::nullopt), "client      0.6.1 — this origin publishes no client\n"},
      {not_found, "client      0.6.1 — this origin publishes no client\n"},
      {answered(Json{{"client", {{"version", 7}}}}), "client      0.6.1 — this origin publishes no client\n"},
      {answered(Json::array()), "client      0.6.1 — this origin publishes no client\n"},
      {unreached("Timeout was reached"), "client      0.6.1 — could not ask: Timeout was reached\n"},
  };
  for (const auto& [reply, lines] : cases) EXPECT_EQ(check_client_lines(reply, origin), lines);

  EXPECT_EQ(check_account_line("0xAbC"), "account     0xAbC\n");
  EXPECT_EQ(check_account_line(std::nullopt),
            "account     none — `vey account new` makes one (optional; games play anonymously)\n");
}

TEST(CheckReport, SignerLines) {
  net::OriginClient client;
  auto paired = [&client](std::uint64_t expires) {
    return Result<vault::Signer>(
        vault::Signer::browser_paired(net::Pairing{"https://o.example", "C", "S", "0xBEEF", expires}, client, {}));
  };
  // With now = 1 000 000, an expiry 5 h 59 min 59 s ahead shows "5h left" and one 59 min ahead
  // shows "0h left", so hours round down. An expiry of 0 shows no time left, and an expiry equal
  // to now counts as expired.
  const std::int64_t now = 1'000'000;
  const std::string live = "signer      browser-paired · 0xBEEF · in a browser, approved one message at a time";
  EXPECT_EQ(check_signer_line(paired(now + 5 * 3600 + 3599), now), live + " · 5h left\n");
  EXPECT_EQ(check_signer_line(paired(now + 59 * 60), now), live + " · 0h left\n");
  EXPECT_EQ(check_signer_line(paired(0), now), live + "\n");
  EXPECT_EQ(check_signer_line(paired(now), now),
            "signer      browser-paired · 0xBEEF · the pairing expired — `vey pair` again\n");

  // Opening a keystore path that does not exist still yields an account; the line embeds whatever
  // its status_line reports.
  vault::LocalAccount account = vault::LocalAccount::open("/nonexistent/keystore.json");
  EXPECT_EQ(check_signer_line(vault::Signer::local(account, nullptr), now),
            "signer      local · " + account.status_line() + "\n");
  EXPECT_EQ(check_signer_line(fail("no signer"), now),
            "signer      none — `vey pair` reaches the wallet in your browser, `vey account new` "
            "makes one here\n");
}

}  // namespace
}  // namespace vey::launcher
