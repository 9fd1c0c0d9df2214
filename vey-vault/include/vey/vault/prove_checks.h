#pragma once
// What a proof to a game server may name: the game's slug and the server's domain. The command
// line and the game door apply the same rules.
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

// 1 to 64 ASCII letters, digits, "-" or "_".
Status check_game_slug(std::string_view slug);

// A bare host name, optionally ":port" — never a URL. Each failure is its own sentence.
Status check_prove_server(std::string_view server);

// The EIP-4361 statement line of a proof for `game`.
std::string prove_statement(std::string_view game);

}  // namespace vey::vault
