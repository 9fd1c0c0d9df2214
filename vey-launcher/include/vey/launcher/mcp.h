#pragma once
// The read-only tool server for AI agents: JSON-RPC 2.0, one compact object per line. The server
// answers one line at a time and keeps no state between requests, so it can be driven (and
// fuzzed) without a process; `vey mcp` is only the loop around it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/hive/hive_document.h"

namespace vey::launcher {

// Fixed when the server starts.
struct McpContext {
  std::filesystem::path games_root;
  std::filesystem::path state_dir;
  std::string origin;  // no trailing "/"
  std::string platform;
};

// The longest request line read; a longer one is skipped to its end unread and answered with
// McpServer::overlong_line_reply().
inline constexpr std::size_t kMaxMcpLine = std::size_t{8} << 20;

// Seams: the hive document fetch (path, query) and the wall clock in Unix seconds.
using HiveFetch = std::function<hive::HiveResult<Json>(std::string_view path, std::string_view query)>;
using UnixClock = std::function<std::int64_t()>;

class McpServer {
 public:
  McpServer(McpContext context, HiveFetch fetch, UnixClock clock);

  // One request line, its line break already removed. The reply line (compact JSON, no line
  // break), or none when nothing is to be written: a blank line or a notification. Fails only when
  // the line is not UTF-8, which ends the server.
  Result<std::optional<std::string>> answer(std::string_view line);

  // The -32700 reply to a line over kMaxMcpLine.
  static std::string overlong_line_reply();

  // The result of one tools/call: {"content": [{"text", "type"}], "isError"}.
  Json call_tool(const Json& params);

 private:
  Json run_read(std::string_view what, const Json& arguments, std::uint32_t limit, bool& is_error);
  std::string library_text() const;
  std::string status_text(const Json& arguments, bool& is_error) const;
  std::string sessions_text() const;
  std::string rooms_text(bool& is_error);
  std::string talk_text(const Json& arguments, std::uint32_t limit, bool& is_error);

  McpContext context_;
  HiveFetch fetch_;
  UnixClock clock_;
};

// The one tool's entry of tools/list, and the initialize result for a client's version.
Json mcp_tool();
Json mcp_initialize_result(const Json& params);

}  // namespace vey::launcher
