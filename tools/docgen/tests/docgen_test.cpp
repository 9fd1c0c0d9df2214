/*
 * Checks the generated documentation against the tables it comes from. It covers the ENVIRONMENT
 * sections of both manuals, the file and flag docs, the command forms, the completion model and
 * the roff escaping. Pages are sliced with section(), from a ".SH" heading to the next one. Names
 * are looked up as roff_bold renders them, so a change to the escaping can fail the environment
 * test as well as DocsRoff.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "command_docs.h"
#include "completion_model.h"
#include "environment.h"
#include "files.h"
#include "man_pages.h"
#include "roff.h"

namespace vey::docgen {
namespace {

// The lines of `page` between ".SH {name}" and the next section.
std::string section(const std::string& page, const std::string& name) {
  // The newline after the name stops a heading that merely starts with it from matching. A missing
  // heading gives an empty string, which the ASSERT_FALSE checks turn into a failure.
  const std::size_t start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return "";
  // Searching from start + 1 skips the section's own heading. When no section follows, substr with
  // npos takes the rest of the page.
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(DocsEnvironment, EveryListedVariableIsInTheManualOfEachProgramThatReadsIt) {
  const std::string cli = section(vey_manual("1"), "ENVIRONMENT");
  const std::string gui = section(gui_manual("1"), "ENVIRONMENT");
  ASSERT_FALSE(cli.empty());
  ASSERT_FALSE(gui.empty());
  for (const EnvVariable& v : environment_variables()) {
    // Each variable is checked against both pages. It must be bold in exactly the pages whose
    // reader bit it carries and absent from the other. Its alias, if any, must appear wherever the
    // variable is listed.
    for (const auto& [reader, text] : {std::pair{kCli, cli}, std::pair{kGui, gui}}) {
      const bool listed = text.find(roff_bold(v.name)) != std::string::npos;
      EXPECT_EQ(listed, (v.readers & reader) != 0) << v.name << (reader == kCli ? " in vey(1)" : " in vey-gui(1)");
      if (!v.alias.empty() && (v.readers & reader) != 0) {
        EXPECT_NE(text.find(roff_bold(v.alias)), std::string::npos) << v.alias;
      }
    }
  }
}

TEST(DocsEnvironment, NamesEveryVariableTheConventionsName) {
  // The variables a user configures the programs with; the list may hold more, never fewer.
  for (const char* name : {"VEY_GAMES",
                           "VEY_STATE",
                           "VEY_KEYSTORE",
                           "VEY_PAIRING",
                           "VEY_VOICE_DIR",
                           "VEY_WALLET",
                           "VEY_HOST",
                           "VEY_LAUNCHER_SOCKET",
                           "VEY_RELOCK_MINUTES",
                           "VEY_LOCK_SCREEN",
                           "VEY_PARALLEL_DOWNLOADS",
                           "XDG_DATA_HOME",
                           "XDG_STATE_HOME",
                           "XDG_CONFIG_HOME",
                           "XDG_RUNTIME_DIR",
                           "HOME",
                           "ALL_PROXY",
                           "HTTPS_PROXY",
                           "HTTP_PROXY",
                           "NO_PROXY",
                           "SSL_CERT_FILE"}) {
    EXPECT_TRUE(std::ranges::any_of(environment_variables(), [&](const EnvVariable& v) { return v.name == name; }))
        << name;
  }
}

TEST(DocsFiles, DefaultPathsAreTheOnesTheProgramsCompute) {
  const std::vector<FileDoc> files = file_docs();
  // Each case is (path, readers, text its meaning must contain), in the order file_docs() returns.
  // The size assertion comes first so the loop cannot index past either list. An empty mention is
  // always found, so those entries check only path and readers.
  const std::tuple<const char*, unsigned, const char*> cases[] = {
      {"~/.local/share/vey/games", kBoth, "$XDG_DATA_HOME/vey/games"},
      {"~/.local/state/vey", kCli, "$XDG_STATE_HOME/vey"},
      {"~/.local/state/vey/sessions.json", kCli, ""},
      {"~/.local/state/vey/stat-cache", kCli, ""},
      {"~/.config/vey/keystore.json", kBoth, "$XDG_CONFIG_HOME/vey/keystore.json"},
      {"~/.config/vey/pairing.json", kBoth, "VEY_PAIRING"},
      {"~/.local/state/vey/voice/voice.nsec", kCli, "VEY_VOICE_DIR"},
      {"~/.cache/vey/launcher/launcher.sock", kGui, "$XDG_RUNTIME_DIR/vey/launcher.sock"},
  };
  ASSERT_EQ(files.size(), std::size(cases));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, readers, mention] = cases[i];
    EXPECT_EQ(files[i].path, path);
    EXPECT_EQ(files[i].readers, readers) << path;
    EXPECT_NE(files[i].meaning.find(mention), std::string::npos) << path << ": " << files[i].meaning;
  }
  // This must match the part of the first case's path below "~/.local/share".
  EXPECT_EQ(install_root_below_data_home(), "vey/games");
}

TEST(DocsFlags, EveryFlagIsExplainedAndTheDeskFlagsTakeTheirValueWords) {
  const std::vector<FlagDoc> flags = flag_docs();
  // Every flag needs help text. A global flag names no commands, and any other flag names at least
  // one.
  for (const FlagDoc& f : flags) {
    EXPECT_FALSE(f.help.empty()) << f.name << " has no words in the manual";
    EXPECT_EQ(f.global, f.commands.empty()) << f.name << ": a flag is global or read by named commands";
  }
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // name, value word, start of its text
      {"--games", "PATH", "install root"},
      {"--set", "k=v", "a field to write; repeat it. A value that parses as JSON is"},
      {"--from", "FILE", "read the fields from a JSON object instead"},
      {"--title", "T", "the post's headline"},
      {"--kind", "K", "update|patch|release|news|event"},
      {"--body", "B", "the post's text"},
      {"--body-file", "F", "…read it from a file"},
      {"--art", "URL", "art for the post (upload it first)"},
      {"--link", "URL", "where it points"},
      {"--days", "N", "make the delegation expire in N days"},
      {"--statement", "", "with `vey publisher <title> --statement`: the exact text a publisher signs for it"},
  };
  for (const auto& [name, value, text] : cases) {
    // The FlagDoc::name projection compares each flag's name with the case's. ASSERT_NE stops the
    // case before end() would be dereferenced.
    auto it = std::ranges::find(flags, std::string(name), &FlagDoc::name);
    ASSERT_NE(it, flags.end()) << name;
    EXPECT_EQ(it->value, value) << name;
    ASSERT_FALSE(it->help.empty()) << name;
    // Only the start of the first help line is fixed, so the wording after it may change freely.
    EXPECT_TRUE(it->help.front().starts_with(text)) << name << ": " << it->help.front();
  }
  auto set = std::ranges::find(flags, std::string("--set"), &FlagDoc::name);
  // The second help entry is the continuation line that follows --set in the flag table.
  ASSERT_EQ(set->help.size(), 2u) << "the continuation line belongs to --set";
  EXPECT_EQ(set->commands, std::vector<std::string>{"dev"});
  auto dry = std::ranges::find(flags, std::string("--dry-run"), &FlagDoc::name);
  // The vectors are compared whole, so both the seven commands and their order matter.
  EXPECT_EQ(dry->commands, (std::vector<std::string>{"install", "update", "prune", "play", "join", "hive", "dev"}));
}

TEST(DocsFlags, ChoicesAreTheWordsBetweenBars) {
  // choices_in must split on '|' with or without spaces and keep dotted words. "online | away, for
  // hive presence" gives only online and away, and text with no bar gives nothing.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"online | away, for hive presence", {"online", "away"}},
      {"which slot: capsule | hero | media.src | record.art", {"capsule", "hero", "media.src", "record.art"}},
      {"update|patch|release", {"update", "patch", "release"}},
      {"how many messages", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(choices_in(text), words) << text;
}

TEST(DocsCommands, SubcommandsAreTheSecondWordsOfTheForms) {
  // Each expected list is compared whole, so the subcommands must come in the order the
  // expectation gives.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"account", {"new", "import", "sign"}},
      {"pair", {"show", "forget"}},
      {"hive", {"read", "rooms", "voice", "whoami", "voice-new", "say", "presence"}},
      {"dev", {"show", "edit", "image", "post", "posts", "delegate", "revoke", "help"}},
      {"publisher", {}},
      {"verify", {}},
  };
  for (const auto& [name, words] : cases) {
    const launcher::CommandRow* row = launcher::find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(subcommands(*row), words) << name;
  }
  // Only the two ends of help_paragraph are pinned, so its middle may change.
  EXPECT_TRUE(help_paragraph().starts_with("A title is a slug")) << help_paragraph();
  EXPECT_TRUE(help_paragraph().ends_with("A depot is a path or URL.")) << help_paragraph();
}

TEST(DocsCompletion, InstalledTitlesAndBuildsGoToTheCommandsThatTakeThem) {
  auto model = completion_model();
  // model holds either the model or an error, which the assertion prints when building fails.
  ASSERT_TRUE(model) << model.error();
  // Exactly these six commands complete an installed title, and only verify and uninstall also
  // complete a build. Every other command must have both marks false.
  for (const CommandCompletion& c : model->commands) {
    const bool slug = c.name == "play" || c.name == "status" || c.name == "update" || c.name == "verify" ||
                      c.name == "prune" || c.name == "uninstall";
    EXPECT_EQ(c.installed_slug, slug) << c.name;
    EXPECT_EQ(c.installed_build, c.name == "verify" || c.name == "uninstall") << c.name;
  }
  const auto kind = [&](std::string_view name) {
    return std::ranges::find(model->value_flags, std::string(name), &ValueFlag::name)->kind;
  };
  // Each value flag's kind chooses how its value is completed: a directory, a file, a command
  // name, one of its choices, or free text.
  EXPECT_EQ(kind("--games"), ValueKind::directory);
  EXPECT_EQ(kind("--from"), ValueKind::file);
  EXPECT_EQ(kind("--body-file"), ValueKind::file);
  EXPECT_EQ(kind("--browser"), ValueKind::command);
  EXPECT_EQ(kind("--status"), ValueKind::choice);
  EXPECT_EQ(kind("--host"), ValueKind::text);
}

TEST(DocsRoff, TextIsEscapedForManInput) {
  // Each case is roff_text input and the exact man input expected. A dash after '(' or a space
  // becomes \-, a backslash becomes \e, and "—" and "…" become \[u2014] and \[u2026].
  const std::pair<const char*, const char*> cases[] = {
      {"--games PATH", "\\-\\-games PATH"},   {"machine-readable output", "machine-readable output"},
      {"(--local)", "(\\-\\-local)"},         {".starts a request", "\\&.starts a request"},
      {"'so does this", "\\&'so does this"},  {"a\\b", "a\\eb"},
      {"name — face", "name \\[u2014] face"}, {"vey://join/…", "vey://join/\\[u2026]"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(roff_text(in), out) << in;
  // In usage forms every dash is a minus, even inside "voice-new". "[build]" is italic because it
  // starts with '['.
  EXPECT_EQ(roff_usage("dev edit <slug> --set k=v"),
            "\\fBdev\\fR \\fBedit\\fR \\fI<slug>\\fR \\fB\\-\\-set\\fR \\fIk=v\\fR");
  EXPECT_EQ(roff_usage("hive voice-new"), "\\fBhive\\fR \\fBvoice\\-new\\fR");
  EXPECT_EQ(roff_usage("verify <slug> [build]"), "\\fBverify\\fR \\fI<slug>\\fR \\fI[build]\\fR");
}

}  // namespace
}  // namespace vey::docgen
