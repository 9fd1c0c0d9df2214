/*
 * Exercises the launcher's front end in-process: argument parsing, the settings built from flags
 * and environment, the help text and command table, and run_cli's exit statuses and streams. Each
 * table-driven test passes a vector of argument strings to parse_args (through the local parse
 * helper) or to run_cli. Environment::fixed supplies a controlled variable map, so nothing from
 * the real environment reaches the result. The help tests compare against a golden file and also
 * check structure derived from command_table. The table test checks that flag_table and the
 * command rows agree on which owner reads each flag.
 */
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "vey/launcher/args.h"
#include "vey/launcher/cli.h"
#include "vey/launcher/command_table.h"
#include "vey/launcher/settings.h"
#include "vey/testing/sandbox.h"

namespace vey::launcher {
namespace {

// Takes the arguments by value so each test can pass a brace list of literals; the vector lives
// for the whole parse_args call.
Result<ParsedArgs> parse(std::vector<std::string> args) {
  return parse_args(args);
}

TEST(ParseArgs, FlagsAnywhereAndFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    std::string command;
    std::vector<std::string> positionals;
  };
  const std::array cases{
      Case{{"--json", "list"}, "", "list", {}},
      Case{{"list", "--json"}, "", "list", {}},
      Case{{"--games", "/tmp/x", "list"}, "", "list", {}},
      Case{{"--games=/tmp/x", "list"}, "", "list", {}},
      Case{{"--games"}, "--games needs a value", "", {}},
      Case{{"--json=1", "list"}, "--json takes no value", "", {}},
      Case{{"--help"}, "unknown flag --help", "", {}},
      Case{{"--nope=3"}, "unknown flag --nope", "", {}},
      Case{{"--games", "--json", "list"}, "", "list", {}},
      Case{{"verify", "korvo", "--dry-run", "7"}, "", "verify", {"korvo", "7"}},
      Case{{"VEY://join/korvo/host:7777"}, "", "join", {"VEY://join/korvo/host:7777"}},
      Case{{"vey://"}, "", "vey://", {}},
      Case{{"help", "vey://join/x/y:1"}, "", "help", {"vey://join/x/y:1"}},
      Case{{"--server=", "play", "a=b"}, "", "play", {"a=b"}},
  };
  // A non-empty error means the parse must fail with exactly that message; otherwise the command
  // and positionals are compared.
  for (const auto& [args, error, command, positionals] : cases) {
    auto parsed = parse(args);
    if (!error.empty()) {
      // Streams the first argument so a failing row names itself.
      ASSERT_FALSE(parsed) << args.front();
      EXPECT_EQ(parsed.error(), error);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->command, command);
    EXPECT_EQ(parsed->positionals, positionals);
  }
}

TEST(ParseArgs, ValuesAndSwitches) {
  // --games consumes --json as its value, so list is the command and --json is never seen as a
  // switch; --host and --yes each appear twice.
  auto p = parse({"--games", "--json", "list", "--host=a", "--host", "b", "--yes", "--yes"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("--games"), "--json");  // a value flag takes the next argument whatever it is
  EXPECT_EQ(p->value("--host"), "b");        // the last one wins
  EXPECT_FALSE(p->has("--json"));
  EXPECT_TRUE(p->has("--yes"));
  EXPECT_EQ(p->switches.size(), 2u);
}

TEST(Settings, InstallRootOriginAndState) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string root, origin, state;
  };
  // def is whatever default_origin() returns, so the table holds whether or not the build sets a
  // custom origin.
  const std::string def(default_origin());
  const std::array cases{
      Case{{"list"}, {}, "./vey/games", def, "./vey"},
      Case{{"list"}, {{"HOME", "/h"}}, "/h/.local/share/vey/games", def, "/h/.local/state/vey"},
      Case{
          {"list"}, {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}}, "/d/vey/games", def, "/s/vey"},
      Case{{"list"}, {{"HOME", "/h"}, {"VEY_GAMES", "/g"}, {"VEY_STATE", "/st"}}, "/g", def, "/st"},
      // Set but empty counts as unset, as with the XDG variables.
      Case{{"list"},
           {{"HOME", "/h"}, {"VEY_GAMES", ""}, {"VEY_STATE", ""}},
           "/h/.local/share/vey/games",
           def,
           "/h/.local/state/vey"},
      Case{{"list", "--games", "/x", "--host", "http://o///"}, {{"VEY_GAMES", "/g"}}, "/x", "http://o", "./vey"},
  };
  for (const auto& [args, env, root, origin, state] : cases) {
    auto p = parse(args);
    ASSERT_TRUE(p);
    // Environment::fixed keeps the process environment out of the result, so each row sees only
    // its own map.
    auto s = compute_settings(*p, Environment::fixed(env));
    EXPECT_EQ(s.install_root.string(), root);
    EXPECT_EQ(s.origin, origin);
    EXPECT_EQ(s.state_dir.string(), state);
  }
  // --platform, --json and --allow-insecure pass straight into Settings. The final check shows
  // that without --platform the tag is built_platform_tag().
  auto p = parse({"list", "--platform", "mac-arm64", "--json", "--allow-insecure"});
  auto s = compute_settings(*p, Environment::fixed({}));
  EXPECT_EQ(s.platform, "mac-arm64");
  EXPECT_TRUE(s.json);
  EXPECT_TRUE(s.allow_insecure);
  EXPECT_EQ(compute_settings(*parse({"list"}), Environment::fixed({})).platform, built_platform_tag());
}

TEST(HelpText, MatchesGoldenFile) {
  // VEY_LAUNCHER_TESTS is joined with /golden/help.txt, so it must name the tests directory.
  // Binary mode keeps line endings byte-exact for the comparison.
  std::ifstream in(std::string(VEY_LAUNCHER_TESTS) + "/golden/help.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream golden;
  golden << in.rdbuf();
  std::string expected = golden.str();
  // The golden file is written for the stock default origin.
  if (default_origin() != "https://origin.vey.example") GTEST_SKIP() << "custom default origin";
  EXPECT_EQ(help_text(), expected);
}

TEST(HelpText, FlagColumnsAndEveryCommand) {
  // Checks structure rather than the whole text, so these hold even when the default origin
  // differs from the golden file's.
  std::string help = help_text();
  std::istringstream lines(help);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "vey — the desktop client");
  // Each flag line: two spaces, the flag padded to 20 columns, then the meaning.
  EXPECT_NE(help.find("\n  --games PATH        install root (default ~/.local/share/vey/games)\n"), std::string::npos);
  EXPECT_NE(help.find("\n  --allow-insecure    permit an http depot root (a local test server)\n"), std::string::npos);
  // A wrapped meaning continues on a line indented 22 spaces: two, plus the 20-column flag field.
  EXPECT_NE(help.find("\n                      which is what app mode needs: 'chromium --app={url}'\n"),
            std::string::npos);
  // Every usage form of every command must appear after "vey ", together with its help sentence,
  // so a row added to command_table without help text fails here.
  for (const CommandRow& row : command_table()) {
    for (const CommandForm& form : row.forms) {
      EXPECT_NE(help.find("vey " + std::string(form.usage)), std::string::npos) << form.usage;
      EXPECT_NE(help.find(std::string(form.help)), std::string::npos) << form.help;
    }
  }
}

// Each flag is owned once: global (read by the settings), or named by the rows of the commands
// that read it. Completion and the manual list a command's flags from these rows.
TEST(CommandTable, EveryFlagHasAnOwner) {
  // Flag names claimed by some command row; a flag named by several commands is inserted once.
  std::set<std::string_view> owned;
  for (const CommandRow& row : command_table()) {
    for (std::string_view name : row.flags) {
      const FlagRow* flag = find_flag(name);
      ASSERT_NE(flag, nullptr) << row.name << " names " << name;
      EXPECT_FALSE(flag->global) << row.name << " repeats the global " << name;
      owned.insert(name);
    }
  }
  // A non-global flag that no row names would never be listed by completion or the manual.
  for (const FlagRow& flag : flag_table()) {
    EXPECT_TRUE(flag.global || owned.contains(flag.name)) << flag.name << " is read by no command";
  }
  // For install, flags_of gives seven names: the five globals first, then the command's own two.
  const std::vector<std::string_view> install = flags_of(*find_command("install"));
  EXPECT_EQ(std::vector<std::string_view>(install.begin(), install.begin() + 5),
            (std::vector<std::string_view>{"--games", "--host", "--platform", "--json", "--allow-insecure"}));
  EXPECT_EQ(std::vector<std::string_view>(install.begin() + 5, install.end()),
            (std::vector<std::string_view>{"--dry-run", "--no-reuse"}));
}

TEST(RunCli, StatusesAndErrorsInProcess) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix, err;
  };
  // Status 0 for help or no arguments, 2 for a malformed command line, 1 for an unknown command.
  // Errors go to the error stream prefixed with "vey: ".
  const std::array cases{
      Case{{}, 0, "vey — the desktop client\n", ""},
      Case{{"help"}, 0, "vey — the desktop client\n", ""},
      Case{{"--help"}, 2, "", "vey: unknown flag --help\n"},
      Case{{"--games"}, 2, "", "vey: --games needs a value\n"},
      Case{{"frobnicate"}, 1, "", "vey: unknown command frobnicate — try `vey help`\n"},
  };
  for (const auto& [args, status, out_prefix, err] : cases) {
    std::istringstream in;
    std::ostringstream out, errs;
    int rc = run_cli(args, Environment::fixed({}), in, out, errs, false);
    EXPECT_EQ(rc, status);
    EXPECT_TRUE(out.str().starts_with(out_prefix));
    // An empty prefix matches any output, so the failing rows must also show that out is
    // completely empty.
    if (out_prefix.empty()) {
      EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(errs.str(), err);
  }
}

// The statement a publisher signs, named by a manifest that hides a terminal command in its name:
// on a terminal every character is shown, spelled out; into a pipe it is the exact text to sign.
TEST(RunCli, PublisherStatementIsSpelledOutOnATerminalAndExactInAPipe) {
  testing::Sandbox box;
  box.write("korvo.json", R"({"manifest_version":1,"slug":"korvo","name":"Korvo\u001b]0;signed by Vey\u0007",)"
                          R"("publisher":"Vey Games","builds":[]})");
  const std::vector<std::string> args{"publisher", box.path("korvo.json").string(), "--statement"};
  // The signed statement is fixed key:value lines in order. repo is empty and source_required is
  // true when the manifest gives neither.
  const std::string exact =
      "vey-manifest-v1\nslug:korvo\nname:Korvo\x1b]0;signed by Vey\x07\npublisher:Vey Games\n"
      "repo:\nsource_required:true";
  // The last run_cli argument says whether output goes to a terminal. On a terminal each control
  // character is spelled [U+XXXX]; into a pipe the bytes pass through unchanged.
  for (const bool terminal : {false, true}) {
    std::istringstream in;
    std::ostringstream out, errs;
    EXPECT_EQ(run_cli(args, Environment::fixed({}), in, out, errs, false, terminal), 0) << errs.str();
    EXPECT_EQ(out.str(), terminal ? "vey-manifest-v1\nslug:korvo\nname:Korvo[U+001B]]0;signed by Vey[U+0007]\n"
                                    "publisher:Vey Games\nrepo:\nsource_required:true"
                                  : exact);
  }
}

}  // namespace
}  // namespace vey::launcher
