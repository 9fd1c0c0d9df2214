#pragma once
// Handlers of the command table, one file per command group (cmd_<group>.cpp). A handler is named
// in its row of command_table.cpp once its file exists.
#include "vey/launcher/command.h"

namespace vey::launcher {

Outcome run_check(Context& ctx);         // cmd_check.cpp
Outcome run_games(Context& ctx);         // cmd_games.cpp
Outcome run_list(Context& ctx);          // cmd_installed.cpp
Outcome run_status(Context& ctx);        // cmd_installed.cpp
Outcome run_verify(Context& ctx);        // cmd_installed.cpp
Outcome run_prune(Context& ctx);         // cmd_installed.cpp
Outcome run_uninstall(Context& ctx);     // cmd_installed.cpp
Outcome run_install(Context& ctx);       // cmd_install.cpp
Outcome run_update(Context& ctx);        // cmd_install.cpp
Outcome run_digest(Context& ctx);        // cmd_digest.cpp
Outcome run_play(Context& ctx);          // cmd_play.cpp
Outcome run_sessions(Context& ctx);      // cmd_sessions.cpp
Outcome run_join(Context& ctx);          // cmd_join.cpp
Outcome run_servers(Context& ctx);       // cmd_servers.cpp
Outcome run_account(Context& ctx);       // cmd_account.cpp
Outcome run_pair(Context& ctx);          // cmd_pair.cpp
Outcome run_signin(Context& ctx);        // cmd_signin.cpp
Outcome run_publisher(Context& ctx);     // cmd_publisher.cpp
Outcome run_prove(Context& ctx);         // cmd_prove.cpp
Outcome run_hive(Context& ctx);          // cmd_hive.cpp
Outcome run_hive_speak(Context& ctx);    // cmd_hive_speak.cpp: voice-new, whoami, say, presence
Outcome run_hive_reading(Context& ctx);  // cmd_hive_reading.cpp: no word, read, rooms, voice
Outcome run_who(Context& ctx);           // cmd_who.cpp
Outcome run_dev(Context& ctx);           // cmd_dev.cpp
Outcome run_mcp(Context& ctx);           // cmd_mcp.cpp

}  // namespace vey::launcher
