/*
 * Holds the launcher's command table and flag table as static data, built once on first use. Other
 * code dispatches by name through find_command and find_subcommand and checks flags through
 * find_flag and flags_of. help_text renders both tables in table order, so a row's position here
 * is its position in the help. flags_of lets every command accept the global flags on top of its
 * own list.
 */
#include "vey/launcher/command_table.h"

#include <algorithm>

#include "commands.h"
#include "vey/core/terminal_text.h"

namespace vey::launcher {
namespace {

// Each row holds the command word, one or more usage forms with a help line each, its handler, and
// the flags it accepts beyond the global ones. The function-local static is built on the first
// call and then shared.
const std::vector<CommandRow>& rows() {
  static const std::vector<CommandRow> table = {
      {"check", {{"check", "report whether this machine can run a build"}}, run_check, {"--local"}},
      {"games", {{"games", "every title the origin serves a manifest for"}}, run_games, {}},
      {"list", {{"list", "every installed build, from its receipt"}}, run_list, {}},
      {"status", {{"status <title>", "is a newer build published?"}}, run_status, {}},
      {"install",
       {{"install <title>", "install the native build for this machine"}},
       run_install,
       {"--dry-run", "--no-reuse"}},
      {"update", {{"update <title>", "install it only if it is newer"}}, run_update, {"--dry-run", "--no-reuse"}},
      {"verify", {{"verify <slug> [build]", "re-hash an install against its receipt"}}, run_verify, {}},
      {"prune", {{"prune <slug>", "remove builds superseded by the newest"}}, run_prune, {"--dry-run"}},
      {"uninstall", {{"uninstall <slug> <build>", "remove one build"}}, run_uninstall, {}},
      {"play",
       {{"play <title>", "start the installed build (or open the page)"}},
       run_play,
       {"--detach", "--dry-run", "--quiet", "--server", "--wallet", "--browser"}},
      {"join",
       {{"join <link>", "follow a friend's vey://join/… link"}},
       run_join,
       {"--detach", "--dry-run", "--quiet", "--wallet", "--browser"}},
      {"servers", {{"servers <title>", "the shards that title is serving, live"}}, run_servers, {}},
      {"digest", {{"digest <depot>", "the bytes32 a notary would commit"}}, run_digest, {}},
      {"hive",
       {{"hive", "the town's talk annex, read"},
        {"hive read", "the town stream, or one room with --room"},
        {"hive rooms", "the rooms that are open"},
        {"hive voice", "the beekeeper's outbox"},
        {"hive whoami", "this machine's voice"},
        {"hive voice-new", "make a voice for this machine"},
        {"hive say <text>", "speak in the town stream, or in a room with --room"},
        {"hive presence", "hold this machine's voice online until interrupted"}},
       run_hive,
       {"--room", "--limit", "--status", "--dry-run", "--yes"}},
      {"who", {{"who [handle]", "one identity — name, face, and who checked"}}, run_who, {"--wallet"}},
      {"sessions", {{"sessions", "what has been played, and what is running"}}, run_sessions, {}},
      {"account",
       {{"account", "the account on this machine (exit 3 if none)"},
        {"account new", "make a new account, encrypted with a passphrase"},
        {"account import", "bring in a private key you already have"},
        {"account sign <message>", "sign a message with this account (EIP-191)"}},
       run_account,
       {"--local"}},
      {"pair",
       {{"pair", "sign with the wallet in your BROWSER instead"},
        {"pair show", "the live pairing, if any"},
        {"pair forget", "forget the pairing on this machine"}},
       run_pair,
       {}},
      {"signin", {{"signin <code>", "sign the website in with this account"}}, run_signin, {"--no-watch"}},
      {"publisher",
       {{"publisher <title>", "who signed this title's manifest, if anyone"},
        {"publisher <title> --statement", "the exact text a publisher signs for it"}},
       run_publisher,
       {"--statement"}},
      {"dev",
       {{"dev", "where this account stands on the store's desk"},
        {"dev show <slug>", "a title's row as the store serves it"},
        {"dev edit <slug> --set k=v", "edit your own row (or --from f.json)"},
        {"dev image <slug> <file>", "upload art for the row"},
        {"dev post <slug> --title T", "post a community update"},
        {"dev posts <slug>", "the updates already posted"},
        {"dev delegate <slug> <addr>", "let another wallet act for you"},
        {"dev revoke <slug> [addr]", "take a delegation back"},
        {"dev help", "the desk's own help"}},
       run_dev,
       {"--set", "--from", "--slot", "--title", "--body", "--body-file", "--kind", "--art", "--link", "--scope",
        "--days", "--limit", "--dry-run", "--local"}},
      {"prove",
       {{"prove <game> <server> <nonce>", "sign in to a game server (SIWE, EIP-4361)"}},
       run_prove,
       {"--statement"}},
      {"mcp", {{"mcp", "serve this machine's reads over MCP on stdio"}}, run_mcp, {}},
  };
  return table;
}

// Each row holds the name, a value placeholder for help, whether it takes a value, help lines, and
// for some an extra true field. The --host help line is composed at first call from
// default_origin().
const std::vector<FlagRow>& flags() {
  static const std::vector<FlagRow> table = {
      {"--games", "PATH", true, {"install root (default ~/.local/share/vey/games)"}, true},
      {"--host", "URL", true, {"the origin to read (" + std::string(default_origin()) + ")"}, true},
      {"--room", "ID", true, {"which hive room; omit for the town stream"}},
      {"--limit", "N", true, {"how many messages"}},
      {"--detach", "", false, {"start a game without watching it — no playtime recorded"}},
      {"--status", "ONLINE", true, {"online | away, for hive presence"}},
      {"--quiet", "", false, {"do not hold hive presence while playing"}},
      {"--platform", "TAG", true, {"override this machine's platform tag"}, true},
      {"--server", "ADDR", true, {"passed to the game as {server}"}},
      {"--wallet", "ADDR", true, {"passed to the game as {wallet}"}},
      {"--browser",
       "CMD",
       true,
       {"browser command; `{url}` marks where the url goes,", "which is what app mode needs: 'chromium --app={url}'"}},
      {"--json", "", false, {"machine-readable output"}, true},
      {"--no-watch",
       "",
       false,
       {"after `signin`, exit instead of staying to approve", "the page's signature requests"}},
      {"--local", "", false, {"sign with the account on this machine, even when a", "browser pairing is live"}},
      {"--no-reuse", "", false, {"download every file, even ones already on disk"}},
      {"--allow-insecure", "", false, {"permit an http depot root (a local test server)"}, true},
      {"--dry-run", "", false, {"say what would happen, do nothing"}},
      {"--yes", "", false, {"do not ask before removing anything"}},
      // `vey publisher` and the desk's own flags; `vey dev help` explains the desk's.
      {"--statement", "", false, {}},
      {"--set", "", true, {}},
      {"--from", "", true, {}},
      {"--slot", "", true, {}},
      {"--title", "", true, {}},
      {"--body", "", true, {}},
      {"--body-file", "", true, {}},
      {"--kind", "", true, {}},
      {"--art", "", true, {}},
      {"--link", "", true, {}},
      {"--scope", "", true, {}},
      {"--days", "", true, {}},
  };
  return table;
}

}  // namespace

// The span views the static vector, so it stays valid for the life of the program.
std::span<const FlagRow> flag_table() {
  return flags();
}

// Linear search for an exact name, returning the first match or nullptr when the flag is unknown.
const FlagRow* find_flag(std::string_view name) {
  const auto& table = flags();
  auto it = std::ranges::find(table, name, &FlagRow::name);
  return it == table.end() ? nullptr : &*it;
}

std::span<const CommandRow> command_table() {
  return rows();
}

// Returns the global flags first, in table order, then the row's own flags. Nothing is
// deduplicated, so a command that listed a global flag would yield it twice.
std::vector<std::string_view> flags_of(const CommandRow& row) {
  std::vector<std::string_view> names;
  for (const FlagRow& f : flags()) {
    if (f.global) names.push_back(f.name);
  }
  names.insert(names.end(), row.flags.begin(), row.flags.end());
  return names;
}

const CommandRow* find_command(std::string_view name) {
  const auto& table = rows();
  auto it = std::ranges::find(table, name, &CommandRow::name);
  return it == table.end() ? nullptr : &*it;
}

// Same exact-word search as find_command, over whatever subcommand list the caller passes, with
// nullptr on no match.
const SubcommandRow* find_subcommand(std::span<const SubcommandRow> rows, std::string_view word) {
  auto it = std::ranges::find(rows, word, &SubcommandRow::word);
  return it == rows.end() ? nullptr : &*it;
}

// One line per usage form, each padded to 31 characters, then fixed prose, then the flags. A flag
// with no help lines, such as --statement or the desk's own flags, is left out.
std::string help_text() {
  std::string text = "vey — the desktop client\n\n";
  for (const CommandRow& row : rows()) {
    for (const CommandForm& form : row.forms) {
      text += "  vey " + pad_right(form.usage, 31) + " " + std::string(form.help) + "\n";
    }
  }
  text +=
      "\n"
      "A title is a slug, a path to a manifest, or an https URL. A slug is read from the origin\n"
      "at /api/launcher/manifest/<slug>; a local file wins over the origin, so a title can be\n"
      "tested from a checkout. A depot is a path or URL.\n";
  for (const FlagRow& f : flag_table()) {
    if (f.help.empty()) continue;
    // The name and placeholder are joined with a space: for example "--games" and "PATH" give
    // "--games PATH", padded to 20.
    const std::string shown = f.value.empty() ? std::string(f.name) : std::string(f.name) + " " + std::string(f.value);
    text += "  " + pad_right(shown, 20) + f.help.front() + "\n";
    // Continuation help lines are indented 22 spaces, the two-space margin plus the 20-wide flag
    // column, so they line up under the first line.
    for (std::size_t i = 1; i < f.help.size(); ++i) text += std::string(22, ' ') + f.help[i] + "\n";
  }
  return text;
}

}  // namespace vey::launcher
