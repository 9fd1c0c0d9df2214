/*
 * Turns plain strings into man(7) input. One pass over code points does the escaping, and three
 * wrappers sit on it: one for running text, one for bold words and one for italic words.
 * roff_usage splits a command form on spaces and asks the launcher's flag table whether each
 * flag's next word is its value.
 */
#include "roff.h"

#include <cstdio>

#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/launcher/command_table.h"

namespace vey::docgen {

namespace {

std::string escaped(std::string_view text, bool code) {
  std::string out;
  const std::vector<char32_t> points = code_points_or_bytes(text);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    // A '.' or '\'' at the start of a line would be read as a request, so \& goes before it:
    // ".starts" becomes "\&.starts".
    const bool line_start = out.empty() || out.back() == '\n';
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      const char32_t before = i == 0 ? U' ' : points[i - 1];
      const char32_t after = i + 1 < points.size() ? points[i + 1] : U' ';
      // In running text a dash turns minus only where it starts a word or runs with another dash:
      // "--games" gives "\-\-games", but "machine-readable" keeps its hyphen.
      const bool minus = code || before == U' ' || before == U'(' || before == U'-' || before == U'\n' ||
                         before == U'`' || after == U'-';
      out += minus ? "\\-" : "-";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace

std::string roff_text(std::string_view text) {
  return escaped(text, false);
}

std::string roff_bold(std::string_view literal) {
  return "\\fB" + escaped(literal, true) + "\\fR";
}

std::string roff_italic(std::string_view word) {
  return "\\fI" + escaped(word, true) + "\\fR";
}

std::string roff_usage(std::string_view usage) {
  std::string out;
  bool value_next = false;
  for (const std::string& word : split(usage, ' ')) {
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    // The word after a flag whose row takes a value is italic: in "dev edit <slug> --set k=v",
    // "k=v" is italic.
    const bool placeholder = word.starts_with('<') || word.starts_with('[') || value_next;
    out += placeholder ? roff_italic(word) : roff_bold(word);
    const launcher::FlagRow* flag = word.starts_with("--") ? launcher::find_flag(word) : nullptr;
    value_next = flag != nullptr && flag->takes_value;
  }
  return out;
}

}  // namespace vey::docgen
