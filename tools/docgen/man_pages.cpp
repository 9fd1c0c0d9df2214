/*
 * Writes the roff source of the vey(1) and vey-gui(1) manual pages. vey_manual builds COMMANDS
 * from every form of each handled command-table row, OPTIONS from flag_docs with the global flags
 * first, and EXIT STATUS from exit_statuses. Both pages end with ENVIRONMENT and FILES sections
 * filtered by their program's reader bit. Table text goes through roff_text, roff_bold or
 * roff_italic; the fixed lines carry their roff escapes as written.
 */
#include "man_pages.h"

#include "command_docs.h"
#include "environment.h"
#include "files.h"
#include "roff.h"
#include "vey/launcher/settings.h"

namespace vey::docgen {
namespace {

std::string header(std::string_view title, std::string_view version) {
  // The date field is left empty; "vey VERSION" fills the source field of the page footer.
  return ".TH " + std::string(title) + " 1 \"\" \"vey " + std::string(version) + "\" \"User Commands\"\n";
}

std::string paragraph(std::string_view text) {
  return ".PP\n" + roff_text(text) + "\n";
}

std::string environment_section(unsigned reader) {
  std::string out = ".SH ENVIRONMENT\n";
  for (const EnvVariable& v : environment_variables()) {
    // A variable read by both programs has both bits, so it shows on both pages.
    if ((v.readers & reader) == 0) continue;
    out += ".TP\n" + roff_bold(v.name);
    // An alias follows the name on the same tag line, as in "ALL_PROXY, all_proxy".
    if (!v.alias.empty()) out += ", " + roff_bold(v.alias);
    out += "\n" + roff_text(v.meaning) + "\n";
  }
  return out;
}

std::string files_section(unsigned reader) {
  std::string out = ".SH FILES\n";
  for (const FileDoc& f : file_docs()) {
    if ((f.readers & reader) == 0) continue;
    out += ".TP\n" + roff_italic(f.path) + "\n" + roff_text(f.meaning) + "\n";
  }
  return out;
}

std::string flag_entry(const FlagDoc& f) {
  std::string out = ".TP\n" + roff_bold(f.name);
  if (!f.value.empty()) out += " " + roff_italic(f.value);
  out += "\n";
  std::string text;
  // Help lines run together as one paragraph, and the commands that read a non-global flag follow
  // in parentheses: help "Where to install." read by install and update gives "Where to install.
  // (install, update)".
  for (const std::string& line : f.help) text += (text.empty() ? "" : " ") + line;
  if (!f.commands.empty()) {
    std::string which;
    for (const std::string& c : f.commands) which += (which.empty() ? "" : ", ") + c;
    text += (text.empty() ? "" : " ") + std::string("(") + which + ")";
  }
  return out + roff_text(text) + "\n";
}

}  // namespace

std::string vey_manual(std::string_view version) {
  std::string out = header("VEY", version);
  out += ".SH NAME\nvey \\- install, update, play and sign for the games an origin publishes\n";
  out += ".SH SYNOPSIS\n.B vey\n[\\fIflags\\fR] \\fIcommand\\fR [\\fIarguments\\fR]\n.br\n";
  out += ".B vey\n\\fIvey://join/title/host:port\\fR\n";
  out += ".SH DESCRIPTION\n";
  out += paragraph(
      "vey is the command line of a desktop client for games published by a web service, the "
      "origin. It "
      "installs a title's native build from a content-addressed depot and checks every file's "
      "SHA-256, keeps "
      "builds current, starts them and measures playtime, and signs for the player with a local "
      "Ethereum "
      "account or a paired browser wallet, only with the player's consent.");
  out += paragraph(
      "Flags may stand anywhere on the line. A vey:// link given as the command is followed as by "
      "the join "
      "command; the desktop's URL handler starts vey this way. Results go to standard output, "
      "errors to "
      "standard error as \"vey: \" and one sentence. vey has no configuration file: flags and "
      "environment "
      "variables only.");
  out += paragraph(help_paragraph());
  out += ".SH COMMANDS\n";
  // help gets its own entry first; rows without a handler are left out, and every form of the
  // remaining rows becomes an entry of its own.
  out += ".TP\n" + roff_bold("vey help") + "\nThe list of commands and flags.\n";
  for (const launcher::CommandRow& row : launcher::command_table()) {
    if (row.handler == nullptr) continue;
    for (const launcher::CommandForm& form : row.forms) {
      out += ".TP\n" + roff_bold("vey") + " " + roff_usage(form.usage) + "\n" + roff_text(form.help) + "\n";
    }
  }
  // flag_docs is computed once and walked twice, so each flag lands in exactly one of the two
  // lists, in table order.
  const std::vector<FlagDoc> flags = flag_docs();
  out += ".SH OPTIONS\n";
  out += paragraph("Read by every command:");
  for (const FlagDoc& f : flags) {
    if (f.global) out += flag_entry(f);
  }
  out += paragraph("Read by the commands named after each:");
  for (const FlagDoc& f : flags) {
    if (!f.global) out += flag_entry(f);
  }
  out += paragraph("A value flag takes its value as the next word or after \"=\" (--games=PATH).");
  out += ".SH \"EXIT STATUS\"\n";
  for (const ExitDoc& e : exit_statuses()) {
    out += ".TP\n" + roff_bold(std::to_string(e.status)) + "\n" + roff_text(e.meaning) + "\n";
  }
  // vey gets the variables and files with the kCli bit; vey-gui gets those with kGui.
  out += environment_section(kCli);
  out += files_section(kCli);
  out += ".SH \"SEE ALSO\"\n.BR vey\\-gui (1),\n.BR xdg\\-open (1)\n";
  return out;
}

std::string gui_manual(std::string_view version) {
  std::string out = header("VEY-GUI", version);
  out += ".SH NAME\nvey\\-gui \\- the desktop window client for the games an origin publishes\n";
  out += ".SH SYNOPSIS\n.B vey\\-gui\n";
  out += ".SH DESCRIPTION\n";
  out += paragraph(
      "vey-gui shows the games installed on this machine and the origin's store in windows (Games, "
      "Store, "
      "Servers, Account, Signing, About), installs, verifies and starts builds, and keeps the "
      "local account's "
      "key locked until the player unlocks it on the lock screen. It shares its files with "
      "vey(1).");
  // The default origin comes from launcher::default_origin when the page is built, rather than
  // being typed here.
  out += paragraph("It takes no flags. VEY_HOST names the origin, else the built-in default (" +
                   std::string(launcher::default_origin()) +
                   "). An http origin on this machine (127.0.0.1, localhost, [::1]) may also serve "
                   "its depots over plain "
                   "http; every file is still checked against its SHA-256.");
  out += paragraph(
      "While it runs, vey-gui holds the game door: a Unix socket through which running games ask "
      "who is playing "
      "and ask for signatures, each shown to the player in a prompt. Games find the socket in "
      "VEY_LAUNCHER_SOCKET, "
      "which vey-gui sets for the games it starts. Its own events go to standard error as "
      "\"vey-gui: \" lines, "
      "the door's as \"vey: \" lines; there is no log file.");
  out += environment_section(kGui);
  out += files_section(kGui);
  out += ".SH \"SEE ALSO\"\n.BR vey (1)\n";
  return out;
}

}  // namespace vey::docgen
