#pragma once
// Plain text made safe for man(7) input.
#include <string>
#include <string_view>

namespace vey::docgen {

// Escapes backslashes, keeps a line from starting a request, writes a dash that begins a word
// ("--games", "-x") as a minus so it can be copied, and every character past ASCII as \[uXXXX]
// so groff needs no input encoding.
std::string roff_text(std::string_view text);

// Bold or italic words of the command line itself, where every dash is a minus: "voice-new".

std::string roff_bold(std::string_view literal);
std::string roff_italic(std::string_view word);

// A command form ("hive say <text>") after "vey ": literal words bold, <placeholders>, [optional]
// words and the values of value flags italic.
std::string roff_usage(std::string_view usage);

}  // namespace vey::docgen
