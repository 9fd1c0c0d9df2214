#pragma once
// Hidden entry for passphrases and keys. Front-end code: it writes prompts to the given error
// stream and reads the given input, turning terminal echo off only when input is a terminal.
#include <iosfwd>
#include <string_view>

#include "vey/core/result.h"
#include "vey/vault/secret.h"

namespace vey::vault {

struct PromptStreams {
  std::istream& in;
  std::ostream& err;
  int fd = 0;                // the descriptor behind `in`, for the terminal attributes
  bool is_terminal = false;  // whether `fd` is a terminal
};

// Warns on `err` when input is a terminal whose echo cannot be turned off.
void terminal_warning(const PromptStreams& io);

// Prints `prompt`, reads one line with echo off where possible, strips trailing CR/LF.
Result<Secret> read_hidden_line(std::string_view prompt, const PromptStreams& io);

// Asks twice; the two must match byte for byte.
Result<Secret> read_new_passphrase(const PromptStreams& io);

}  // namespace vey::vault
