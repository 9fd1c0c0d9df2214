// The pieces of a sign-in message that come from others: the game's slug and server and the
// nonce (a game's prove request), the code a web page shows (a website sign-in). Whatever passes
// the checks makes a message of exactly ten lines, so no piece can add or hide a line.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "vey/core/text.h"
#include "vey/vault/prove_checks.h"
#include "vey/vault/sign_in_message.h"
#include "vey/vault/website_signin.h"

namespace {

using vey::fuzz::check;

constexpr std::string_view kAddress = "0x52908400098527886E0F7030069857D2E4169EE7";

// The message's lines, and that its nonce line holds exactly `nonce`.
void check_message(const std::string& message, std::string_view nonce) {
  const std::vector<std::string> lines = vey::split(message, '\n');
  check(lines.size() == 10);
  check(lines[8] == "Nonce: " + std::string(nonce));
  check(lines[9].starts_with("Issued At: ") && lines[9].size() == 31);
  for (unsigned char c : message) check(c == '\n' || (c >= 0x20 && c != 0x7f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey::vault;
  std::string_view input = vey::fuzz::bytes_of(data, size);
  std::int64_t seconds = 0;
  if (input.size() >= sizeof seconds) {
    std::memcpy(&seconds, input.data(), sizeof seconds);
    input.remove_prefix(sizeof seconds);
  }
  // Times before 1970 and up to the 23rd century (what the clock's nanoseconds hold) print as a date
  // in the one fixed form.
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(seconds % (1LL << 33)));

  // slug, server and nonce, each after a byte giving its length, then the typed code: any byte,
  // line feeds included, can land in any of them.
  std::vector<std::string> fields;
  for (int i = 0; i < 3; ++i) {
    const std::size_t n =
        input.empty() ? 0 : std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    fields.emplace_back(input.substr(input.empty() ? 0 : 1, n));
    input.remove_prefix(input.empty() ? 0 : 1 + n);
  }
  fields.emplace_back(input);
  const std::string& slug = fields[0];
  const std::string& server = fields[1];
  const std::string& nonce = fields[2];

  const auto slug_ok = check_game_slug(slug);
  const auto server_ok = check_prove_server(server);
  const auto nonce_ok = check_nonce(nonce);
  for (const auto* status : {&slug_ok, &server_ok, &nonce_ok}) {
    if (!*status) vey::fuzz::print(status->error());
  }
  if (slug_ok && server_ok && nonce_ok) {
    const std::string message = sign_in_message(server, kAddress, prove_statement(slug), nonce, when);
    check_message(message, nonce);
    check(message.starts_with(server + " wants you to sign in"));
  }

  auto code = signin_code(fields[3]);
  if (!code) {
    vey::fuzz::print(code.error());
    return 0;
  }
  check(check_nonce(*code).has_value());
  const std::string domain = "games.example";
  check_message(sign_in_message(domain, kAddress, signin_statement(domain), *code, when), *code);
  return 0;
}
