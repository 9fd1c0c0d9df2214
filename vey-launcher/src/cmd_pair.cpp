// `vey pair`, `vey pair show`, `vey pair forget`: the browser pairing on this machine.
#include <algorithm>
#include <array>
#include <ostream>

#include "commands.h"
#include "signer_io.h"
#include "vey/core/clock.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/core/unicode.h"
#include "vey/launcher/command_table.h"
#include "vey/net/origin_client.h"
#include "vey/net/pairing.h"
#include "vey/vault/keystore.h"

namespace vey::launcher {
namespace {

std::filesystem::path this_pairing_path(const Context& ctx) {
  // start, show and forget all use this path, so they read and write the same pairing file.
  return net::pairing_path(ctx.env, vault::keystore_path(ctx.env));
}

// What the player types: split after the fourth character; short codes stay whole. The code is
// the origin's text, cleaned first.
std::string code_to_type(std::string_view raw) {
  const std::string code = sanitize_line(raw);
  // The cut is the byte offset of the fifth character. "ABCDEFGH" gives 4, so "ABCD-EFGH"; a code
  // of four characters or fewer gets a cut at or past its end and stays whole.
  std::size_t cut = utf8_offset_of_char(code, 4);  // never inside a character
  if (cut >= code.size()) return code;
  return code.substr(0, cut) + "-" + code.substr(cut);
}

// "{first four}-{last four}" for the usual eight-character code.
std::string code_to_show(std::string_view code) {
  // The characters of the raw code are counted. Any length but eight is printed cleaned and
  // without a dash, so a ten-character code shows as one word.
  if (char_count(code) != 8) return sanitize_line(code);
  return code_to_type(code);
}

Outcome pair_start(Context& ctx) {
  const std::string& base = ctx.settings.origin;
  auto start = net::start_pairing(ctx.client(), base);
  if (!start) return fail(start.error());

  ctx.out << "open this in the browser your wallet lives in:\n"
          << "    " << base << "/pair.html\n"
          << "and TYPE the code:\n"
          << "    " << code_to_type(start->code) << "\n"
          << "\n"
          << "  nobody legitimate will ever send you one of these to enter.\n"
          << "  waiting …\n"
          << std::flush;

  bool dotted = false;
  // The callback prints a dot each time wait_for_claim calls it and records that the current line
  // now holds dots.
  auto pairing = net::wait_for_claim(ctx.client(), base, *start, [&] {
    ctx.out << '.' << std::flush;
    dotted = true;
  });
  if (!pairing) {
    if (dotted) ctx.out << '\n' << std::flush;  // the error goes to its own line
    return fail(pairing.error());
  }
  ctx.out << '\n';

  // The pairing is saved only after the browser has claimed the code. A failed save fails the
  // command even though the claim went through.
  if (auto saved = net::save_pairing(this_pairing_path(ctx), *pairing); !saved) return fail(saved.error());

  ctx.out << "paired with " << sanitize_line(pairing->address) << "\n"
          << "  `vey account sign` now asks that browser, and nothing that can sign is kept here.\n"
          << "  it approves one message at a time; `vey pair forget` ends it.\n";
  // In JSON mode the text above is printed too, followed by the whole of to_json; pair_show erases
  // "secret", this does not.
  if (ctx.settings.json) ctx.out << pretty_json(pairing->to_json()) << "\n";
  return Exit::ok;
}

Outcome pair_show(Context& ctx) {
  auto pairing = net::read_pairing(this_pairing_path(ctx));
  if (!pairing) {
    ctx.out << "no browser pairing on this machine.\n"
            << "  `vey pair` starts one; `vey account new` is the other door.\n";
    // A missing or unreadable pairing both land here and exit cannot_tell.
    return Exit::cannot_tell;
  }
  const std::int64_t now = unix_now();
  const auto expires = static_cast<std::int64_t>(pairing->expires);
  const bool live = now < expires;  // no expiry at all shows as expired here

  if (ctx.settings.json) {
    Json shown = pairing->to_json();
    shown.erase("secret");
    // "secret" is removed before printing. seconds_left is clamped at 0, so an expired pairing
    // shows 0, not a negative number.
    shown["seconds_left"] = std::max<std::int64_t>(expires - now, 0);
    ctx.out << pretty_json(shown) << "\n";
    return live ? Exit::ok : Exit::cannot_tell;
  }

  ctx.out << sanitize_line(pairing->address) << "  (" << sanitize_line(pairing->host) << ")\n";
  if (!live) {
    ctx.out << "  EXPIRED — `vey pair` claims a fresh code\n";
    return Exit::cannot_tell;
  }
  const std::int64_t left = expires - now;
  // Whole hours, then the remaining whole minutes: 7384 seconds left shows as "2h 3m".
  ctx.out << "  code " << code_to_show(pairing->code) << " · " << left / 3600 << "h " << (left % 3600) / 60
          << "m left\n"
          << "  every signature is still approved in the browser, one at a time\n";
  return Exit::ok;
}

Outcome pair_forget(Context& ctx) {
  auto forgotten = net::forget_pairing(this_pairing_path(ctx));
  if (!forgotten) return fail(forgotten.error());
  // Both outcomes exit ok; only an error from forget_pairing fails.
  if (*forgotten == net::ForgetOutcome::forgotten) {
    ctx.out << "forgotten — this machine reaches no browser wallet now\n";
  } else {
    ctx.out << "there was no pairing to forget\n";
  }
  return Exit::ok;
}

// `vey pair` alone starts a pairing; these are its other words.
constexpr std::array<SubcommandRow, 2> kPairWords = {{
    {"show", pair_show},
    {"forget", pair_forget},
}};

}  // namespace

Outcome run_pair(Context& ctx) {
  if (ctx.args.positionals.empty()) return pair_start(ctx);
  const std::string& word = ctx.args.positionals.front();
  // Any first word that is not in the table fails. It does not start a pairing.
  if (const SubcommandRow* row = find_subcommand(kPairWords, word)) return row->handler(ctx);
  return fail("unknown pair command " + quoted_word(word) + " — try `vey pair`, `vey pair show` or `vey pair forget`");
}

}  // namespace vey::launcher
