#pragma once
// What a proof to a game server may name: the game's slug and the server's domain. The command
// line and the game door apply the same rules.
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey::vault {

// How a failure names the value it refuses: the command line quotes it (a typed argument can hold
// spaces, or be empty); the door protocol gives it bare, as the game sent it.
enum class Naming { quoted, bare };

// 1 to 64 ASCII letters, digits, "-" or "_".
Status check_game_slug(std::string_view slug, Naming naming = Naming::quoted);

// A bare host name, optionally ":port" — never a URL. Each failure is its own sentence.
Status check_prove_server(std::string_view server, Naming naming = Naming::quoted);

// The EIP-4361 statement line of a proof for `game`.
std::string prove_statement(std::string_view game);

}  // namespace vey::vault
