// One MCP request line, as a client (or anything on the other end of the pipe) sends it. The hive
// documents come from a fixed table so no input reaches the network.
#include <cstdint>
#include <string_view>

#include "vey/launcher/mcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vey;
  static launcher::McpServer server(
      launcher::McpContext{"/nonexistent/vey-fuzz/games", "/nonexistent/vey-fuzz/state", "https://o.example",
                           "linux-x86_64"},
      [](std::string_view path, std::string_view) -> hive::HiveResult<Json> {
        if (path == "hive/channels") {
          return Json{{"relay", "wss://r"},
                      {"channels", {{{"id", "lobby"}, {"name", "Lobby\x1b[1m"}, {"about", "hi"}}}}};
        }
        return Json{{"scope", "town"},
                    {"messages",
                     {{{"id", "1"}, {"at", -9223372036854775807LL - 1}, {"display", "x\u202E"}, {"content", "a\nb"}},
                      {{"id", "2"}, {"at", 5}, {"npub", "npub1qqqqqqqqqqqqqqqqqqqqqqqqq"}}}}};
      },
      [] { return std::int64_t{9223372036854775807LL}; });
  auto reply = server.answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply && *reply) {
    // Every reply is one line of JSON.
    if ((*reply)->find('\n') != std::string::npos || !parse_json(**reply)) __builtin_trap();
  }
  return 0;
}
