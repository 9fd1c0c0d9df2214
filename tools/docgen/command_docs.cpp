/*
 * Collects what the manual pages and completions say about flags and commands from the launcher's
 * command table, flag table, general help text and the desk's help text. flag_docs starts each
 * flag from its table row. Only when that row has no help lines does it look in the desk's help,
 * then in the command forms. It then adds the commands that name a non-global flag and the choices
 * found in the flag's joined help. The other functions read the same tables and share no state.
 */
#include "command_docs.h"

#include <algorithm>
#include <array>
#include <regex>

#include "dev_views.h"
#include "vey/core/text.h"

namespace vey::docgen {
namespace {

using launcher::CommandRow;
using launcher::FlagRow;

// Splits on newlines and drops only the one empty piece a trailing newline leaves, so "a\nb\n"
// gives two lines while blank lines inside are kept.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out = split(text, '\n');
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The desk's help describes a flag as "--name VALUE  text", with more text on the lines below
// that are indented and start no other flag; two flags may share a line.
bool from_desk_help(FlagDoc& doc) {
  const std::vector<std::string> lines = lines_of(launcher::desk::desk_help_text());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Only where the line explains the flag: it stands first, or after a gap of spaces.
    std::size_t at = std::string::npos;
    // Tries each occurrence in turn: "whole" rejects a longer name that begins with this one, so
    // "--game" does not match "--games", and "explains" rejects a mention inside running text.
    for (std::size_t from = 0; (from = line.find(doc.name, from)) != std::string::npos; from += doc.name.size()) {
      const std::size_t end = from + doc.name.size();
      const bool whole = end == line.size() || line[end] == ' ';
      const bool explains = from == line.find_first_not_of(' ') || (from >= 3 && line.compare(from - 3, 3, "   ") == 0);
      if (whole && explains) {
        at = from;
        break;
      }
    }
    if (at == std::string::npos) continue;
    std::size_t pos = at + doc.name.size();
    // One space and then a word after the name make that word the value: in "--games PATH  The
    // root" the value is PATH and pos moves to the space after it, while two spaces after the name
    // mean a switch.
    if (pos + 1 < line.size() && line[pos] == ' ' && line[pos + 1] != ' ') {
      const std::size_t word_end = line.find(' ', pos + 1);
      doc.value = line.substr(pos + 1, word_end == std::string::npos ? std::string::npos : word_end - pos - 1);
      pos = word_end == std::string::npos ? line.size() : word_end;
    }
    std::string text(trim(line.substr(std::min(pos, line.size()))));
    // A second flag on the same line ends this one's text.
    if (const std::size_t next = text.find("   --"); next != std::string::npos)
      text = std::string(trim(text.substr(0, next)));
    // A matching line with no text ends the search with false, so flag_docs falls back to the
    // command forms.
    if (text.empty()) return false;
    doc.help.push_back(text);
    const std::size_t indent = line.find_first_not_of(' ');
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::size_t first = lines[j].find_first_not_of(' ');
      // A continuation must start at least three columns deeper than the flag's line (flag at
      // column 2, text from column 5) and must not begin with "--"; a blank line also ends the
      // help.
      if (first == std::string::npos || first <= indent + 2 || lines[j].compare(first, 2, "--") == 0) break;
      doc.help.emplace_back(trim(lines[j]));
    }
    return true;
  }
  return false;
}

// A flag that only a command form names ("publisher <title> --statement") is explained by that
// form's help line, said of that form.
bool from_command_forms(FlagDoc& doc) {
  for (const CommandRow& row : launcher::command_table()) {
    for (const launcher::CommandForm& form : row.forms) {
      for (const std::string& word : split(form.usage, ' ')) {
        if (word == doc.name) {
          doc.help.push_back("with `vey " + std::string(form.usage) + "`: " + std::string(form.help));
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> choices_in(std::string_view text) {
  // Only the first run in the text is split into its words; spaces may stand around each bar, and
  // text with no bar gives an empty list.
  static const std::regex run(R"(([A-Za-z0-9_.]+)((\s*\|\s*[A-Za-z0-9_.]+)+))");
  static const std::regex word(R"([A-Za-z0-9_.]+)");
  std::vector<std::string> out;
  const std::string s(text);
  std::smatch m;
  if (!std::regex_search(s, m, run)) return out;
  const std::string whole = m.str(0);
  for (auto it = std::sregex_iterator(whole.begin(), whole.end(), word); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

std::vector<FlagDoc> flag_docs() {
  std::vector<FlagDoc> out;
  for (const FlagRow& row : launcher::flag_table()) {
    FlagDoc doc;
    doc.name = row.name;
    doc.value = row.value;
    doc.takes_value = row.takes_value;
    doc.global = row.global;
    doc.help.assign(row.help.begin(), row.help.end());
    if (doc.help.empty() && !from_desk_help(doc)) from_command_forms(doc);
    if (!doc.global) {
      for (const CommandRow& command : launcher::command_table()) {
        if (std::ranges::find(command.flags, row.name) != command.flags.end()) doc.commands.emplace_back(command.name);
      }
    }
    // Help lines are joined with spaces before choices are sought, so a run spread over two lines
    // is still found; a switch never gets choices.
    std::string all;
    for (const std::string& line : doc.help) all += line + " ";
    if (doc.takes_value) doc.choices = choices_in(all);
    out.push_back(std::move(doc));
  }
  return out;
}

std::vector<std::string> subcommands(const CommandRow& row) {
  std::vector<std::string> out;
  for (const launcher::CommandForm& form : row.forms) {
    const std::vector<std::string> words = split(form.usage, ' ');
    // Only forms that start with the command's own name and have a second word count; a
    // placeholder or a flag in that place is no subcommand, and a repeated word is kept once, at
    // its first place.
    if (words.size() < 2 || words[0] != row.name) continue;
    const std::string& word = words[1];
    if (word.empty() || word.starts_with('<') || word.starts_with('[') || word.starts_with('-')) continue;
    if (std::ranges::find(out, word) == out.end()) out.push_back(word);
  }
  return out;
}

std::string help_paragraph() {
  std::string out;
  bool in_paragraph = false;
  for (const std::string& line : lines_of(launcher::help_text())) {
    // The title line and the indented command list come first; the paragraph is the first
    // other line.
    if (!in_paragraph) {
      // The paragraph starts at the first line that is not blank, not indented two spaces and not
      // a "vey " usage line; the lines after it are joined with single spaces until an indented
      // one.
      in_paragraph = !line.empty() && !line.starts_with("  ") && !line.starts_with("vey ");
      if (!in_paragraph) continue;
    }
    if (line.starts_with("  ")) break;  // the flags begin
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

std::span<const ExitDoc> exit_statuses() {
  using launcher::Exit;
  static constexpr std::array table{
      ExitDoc{static_cast<int>(Exit::ok), "Success."},
      ExitDoc{static_cast<int>(Exit::failed), "An error; its text was printed on standard error as \"vey: …\"."},
      ExitDoc{static_cast<int>(Exit::bad_arguments), "The command line did not parse."},
      ExitDoc{static_cast<int>(Exit::cannot_tell),
              "Could not tell, or nothing to use: no account, no pairing, an unknown update state."},
      ExitDoc{static_cast<int>(Exit::newer_build), "vey status found a newer build."},
  };
  return table;
}

}  // namespace vey::docgen
