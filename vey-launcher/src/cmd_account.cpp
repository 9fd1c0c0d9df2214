// vey account …: the words after `account` dispatch through a small table.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ostream>

#include "account_words.h"
#include "commands.h"
#include "signer_io.h"
#include "vey/core/json_text.h"
#include "vey/core/random.h"
#include "vey/core/text.h"
#include "vey/launcher/command_table.h"
#include "vey/vault/keystore.h"
#include "vey/vault/passphrase_prompt.h"
#include "vey/vault/private_key.h"
#include "vey/vault/secret.h"

namespace vey::launcher {
namespace {

// An empty Status means the path is free. An existing keystore fails both new and import before
// any passphrase is asked for.
Status refuse_existing(const std::filesystem::path& path) {
  if (!vault::keystore_exists(path)) return {};
  return fail(path.string() +
              " already holds an account, and this never overwrites a keystore — it may be the "
              "only copy of a key. Move that file aside if you really mean to replace it.");
}

Outcome write_and_report(Context& ctx, const std::filesystem::path& path, const vault::Secret& passphrase,
                         const vault::PrivateKey& key) {
  // The printed address falls back to an empty line when the created account reports none.
  auto account = vault::create_keystore(path, passphrase.view(), key);
  if (!account) return fail(account.error());
  ctx.out << account->address.value_or("") << "\n"
          << "  written to " << path.string() << "\n"
          << "  ⚠ this file is the only copy of the key. Back it up.\n"
          << "  ⚠ the passphrase cannot be reset — nobody else has it, including vey.\n";
  return Exit::ok;
}

Outcome run_account_new(Context& ctx) {
  const auto path = vault::keystore_path(ctx.env);
  // Checked first, so nothing is prompted for when an account already exists.
  if (auto refused = refuse_existing(path); !refused) return fail(refused.error());
  auto io = prompt_streams(ctx);
  vault::terminal_warning(io);
  auto passphrase = vault::read_new_passphrase(io);
  if (!passphrase) return fail(passphrase.error());

  // The 32 drawn bytes are the candidate key; they are wiped as soon as from_bytes returns,
  // whether or not it accepted them.
  auto drawn = random_bytes(32);
  if (!drawn) return fail("no OS entropy: " + drawn.error());
  auto key = vault::PrivateKey::from_bytes(*drawn);
  vault::wipe(*drawn);
  if (!key) return fail("the drawn bytes are not a valid key: " + key.error());
  return write_and_report(ctx, path, *passphrase, *key);
}

Outcome run_account_import(Context& ctx) {
  const auto path = vault::keystore_path(ctx.env);
  if (auto refused = refuse_existing(path); !refused) return fail(refused.error());
  auto io = prompt_streams(ctx);
  vault::terminal_warning(io);
  auto typed = vault::read_hidden_line("the private key to adopt (64 hex): ", io);
  if (!typed) return fail(typed.error());

  // Surrounding whitespace and one `0x` or `0X` prefix are dropped, so a 66-character `0x…` input
  // counts as 64.
  std::string_view hex = trim(typed->view());
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  if (hex.size() != 64) {
    return fail("a private key is 64 hex characters (32 bytes); that was " + std::to_string(hex.size()));
  }
  // Length is checked before the digits, so a wrong-length input reports its length even if it
  // also holds non-hex characters.
  if (!std::ranges::all_of(hex, vey::is_hex_digit)) {
    return fail("that is not hexadecimal — nothing was written");
  }
  std::array<char, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each pair of hex digits becomes one byte: `a7` gives 10*16 + 7 = 167.
    bytes[i] = static_cast<char>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
  }

  auto passphrase = vault::read_new_passphrase(io);
  // The key is decoded before the passphrase is read, so the decoded bytes must be wiped on this
  // early return as well.
  if (!passphrase) {
    vault::wipe(bytes.data(), bytes.size());
    return fail(passphrase.error());
  }
  auto key = vault::PrivateKey::from_bytes({bytes.data(), bytes.size()});
  vault::wipe(bytes.data(), bytes.size());
  // 32 well-formed hex bytes can still be refused here when they are not a valid secp256k1 key.
  if (!key) return fail("not a secp256k1 key: " + key.error());
  return write_and_report(ctx, path, *passphrase, *key);
}

// One row per word; `vey account` alone means "show".
constexpr std::array<SubcommandRow, 4> kAccountWords = {{
    {"show", run_account_show},
    {"new", run_account_new},
    {"import", run_account_import},
    {"sign", run_account_sign},
}};

}  // namespace

Outcome run_account(Context& ctx) {
  const auto& words = ctx.args.positionals;
  // With no word the command defaults to show. The chosen word stays at positionals[0], so
  // handlers read their own arguments from index 1.
  const std::string word = words.empty() ? "show" : words.front();
  if (const SubcommandRow* row = find_subcommand(kAccountWords, word)) return row->handler(ctx);
  // The unknown word is written as compact JSON, which quotes it.
  return fail("unknown account command " + compact_json(word) + " — try show, new, import or sign");
}

}  // namespace vey::launcher
