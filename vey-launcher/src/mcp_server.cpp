// The MCP protocol: parsing a request line, notifications, the four methods and their replies.
#include <array>

#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/core/version.h"
#include "vey/launcher/mcp.h"

namespace vey::launcher {
namespace {

// The first entry is what initialize answers when the client asks for nothing or for a version not
// in this list; a listed version the client asks for is echoed back unchanged.
constexpr std::array<std::string_view, 3> kProtocolVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};

// One read the `launcher` tool offers: `name` is both the value of the `what` argument and an
// entry of the schema's enum, and `purpose` is the text shown after it in the tool description.
struct ReadName {
  std::string_view name;
  std::string_view purpose;
};
// The order here is the order of the tool description, the schema enum and the list in the
// "unknown what" reply. A name added here is advertised at once but still needs its own branch in
// run_read, or calls to it get the unknown-what error.
constexpr std::array<ReadName, 5> kReads = {{
    {"library", "every installed build, read off its own receipt"},
    {"status", "is a newer build published for an installed title"},
    {"sessions", "measured playtime, and what is running now"},
    {"rooms", "the hive's open rooms"},
    {"talk", "recent messages — the town stream, or `room` by id"},
}};

// The id as the request wrote it. A number the JSON library would read as a float (a fraction, an
// exponent, an integer past 64 bits) was kept as its text, since printing the float would change it
// (1.10 as 1.1, 30 digits in exponent form) and the client matches replies by id.
std::string id_text(const Json& id) {
  // When big_integer_text yields text, the id goes back byte for byte as the client sent it; any
  // other id is printed as compact JSON after turning such numbers back into ordinary ones.
  if (auto text = big_integer_text(id)) return std::string(*text);
  return compact_json(big_integers_as_floats(id));
}

// Replies are compact JSON with members in byte order ("error" < "id" < "jsonrpc" < "result"),
// written out here so the id goes in as its text.
std::string result_reply(std::string_view id, const Json& result) {
  // The id is pasted in unquoted, so it must already be JSON text; id_text and the literal "null"
  // are what give it that form.
  return "{\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\",\"result\":" + compact_json(result) + "}";
}

// The message passes through compact_json, so quotes or control characters in it (such as an
// unknown method name echoed back) come out escaped.
std::string error_reply(std::string_view id, int code, std::string message) {
  return "{\"error\":" + compact_json(Json{{"code", code}, {"message", std::move(message)}}) +
         ",\"id\":" + std::string(id) + ",\"jsonrpc\":\"2.0\"}";
}

// A tool failure is still a JSON-RPC success: tools/call wraps it in a result whose `isError` is
// true, never in an error reply.
Json tool_result(std::string text, bool is_error) {
  return Json{{"content", Json::array({Json{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", is_error}};
}

}  // namespace

// The description joins the reads with "; ", for example "`library` — every installed build, read
// off its own receipt; `status` — …". The limit bounds here match the clamping that call_tool
// applies.
Json mcp_tool() {
  std::string reads;
  Json names = Json::array();
  for (const ReadName& r : kReads) {
    if (!reads.empty()) reads += "; ";
    reads += "`" + std::string(r.name) + "` — " + std::string(r.purpose);
    names.push_back(r.name);
  }
  Json schema = {
      {"type", "object"},
      {"additionalProperties", false},
      {"properties",
       {{"what", {{"type", "string"}, {"enum", names}, {"description", "which read; defaults to library"}}},
        {"slug", {{"type", "string"}, {"description", "a title's slug, for what=status"}}},
        {"room", {{"type", "string"}, {"description", "a hive room id, for what=talk"}}},
        {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 100}}}}},
  };
  return Json{{"name", "launcher"},
              {"description", "Read the vey desktop client on THIS machine: " + reads +
                                  ". Read-only — installing, launching and speaking stay on the CLI where a "
                                  "person types them."},
              {"inputSchema", std::move(schema)},
              {"annotations", {{"readOnlyHint", true}, {"openWorldHint", true}}}};
}

Json mcp_initialize_result(const Json& params) {
  // Example: a client asking for "2024-11-05" gets "2024-11-05" back; one asking for an unknown
  // string, or sending a number, gets the first entry.
  std::string version(kProtocolVersions[0]);
  if (const Json* asked = member(params, "protocolVersion"); asked != nullptr && asked->is_string()) {
    for (std::string_view known : kProtocolVersions) {
      if (asked->get<std::string>() == known) version = known;
    }
  }
  return Json{{"capabilities", {{"tools", Json::object()}}},
              {"instructions",
               "The vey desktop client on this machine. Read-only: it reports what is installed, whether a build "
               "is stale, measured playtime, and the hive. It cannot install, launch, delete or speak."},
              {"protocolVersion", version},
              {"serverInfo", {{"name", "vey-launcher"}, {"version", std::string(kVersion)}}}};
}

McpServer::McpServer(McpContext context, HiveFetch fetch, UnixClock clock)
    : context_(std::move(context)), fetch_(std::move(fetch)), clock_(std::move(clock)) {}

// Returns an error only for input that is not UTF-8. It returns nothing for blank lines and
// notifications, and a reply line otherwise. The UTF-8 check runs before the trim, so even a blank
// line must be valid UTF-8.
Result<std::optional<std::string>> McpServer::answer(std::string_view line) {
  if (!decode_utf8(line)) return fail("standard input is not valid UTF-8");
  if (trim(line).empty()) return std::nullopt;

  // Large and fractional numbers stay as text so the id can be echoed exactly. A line that does
  // not parse has no id to read, so its error reply carries null.
  auto request = parse_json(line, BigIntegers::and_fractions_as_text);
  if (!request) return error_reply("null", -32700, "parse error: " + request.error());
  // No id: a notification, never executed and never answered (arrays and numbers have none either).
  if (!request->is_object() || !request->contains("id")) return std::nullopt;

  // The id is read before the method is checked, so the reply to an unknown or missing method
  // still carries the client's id.
  const std::string id = id_text((*request)["id"]);
  const Json* m = member(*request, "method");
  // A missing or non-string method becomes "", and the request then gets -32601 with "no such
  // method: ".
  const std::string method = m != nullptr && m->is_string() ? m->get<std::string>() : "";
  const Json* p = member(*request, "params");
  // Only the id keeps its text form; params go back to ordinary numbers so the reads compare
  // limits and other values as numbers. Params that are not an object count as none.
  const Json params = p != nullptr && p->is_object() ? big_integers_as_floats(*p) : Json::object();

  if (method == "initialize") return result_reply(id, mcp_initialize_result(params));
  if (method == "ping") return result_reply(id, Json::object());
  if (method == "tools/list") return result_reply(id, Json{{"tools", Json::array({mcp_tool()})}});
  if (method == "tools/call") return result_reply(id, call_tool(params));
  return error_reply(id, -32601, "no such method: " + method);
}

// `kMaxMcpLine >> 20` is the limit in whole MiB, rounded down. For example, a limit of 4 194 304
// bytes prints "4". The id is null because the line was never parsed.
std::string McpServer::overlong_line_reply() {
  return error_reply("null", -32700, "parse error: the line is over " + std::to_string(kMaxMcpLine >> 20) + " MiB");
}

Json McpServer::call_tool(const Json& params) {
  const Json* n = member(params, "name");
  const std::string name = n != nullptr && n->is_string() ? n->get<std::string>() : "";
  // A wrong tool name is reported as an isError tool result naming the one tool this server has,
  // not as a JSON-RPC error.
  if (name != "launcher") return tool_result("no such tool: " + name + " — this server has `launcher`", true);

  const Json* a = member(params, "arguments");
  const Json arguments = a != nullptr && a->is_object() ? *a : Json::object();
  const Json* w = member(arguments, "what");
  const std::string what = w != nullptr && w->is_string() ? w->get<std::string>() : "library";

  // The limit starts at 20 and is clamped into 1–100: 0 becomes 1, 250 becomes 100 and 37 stays
  // 37. A negative number, a fraction or a string leaves it at 20. Both integer branches exist
  // because the JSON value may hold a non-negative integer as either unsigned or signed.
  std::uint32_t limit = 20;
  if (const Json* l = member(arguments, "limit"); l != nullptr) {
    // Fractions and negative numbers are not a limit at all.
    if (l->is_number_unsigned()) {
      const auto v = l->get<std::uint64_t>();
      limit = v == 0 ? 1 : v > 100 ? 100 : static_cast<std::uint32_t>(v);
    } else if (l->is_number_integer() && l->get<std::int64_t>() >= 0) {
      const auto v = l->get<std::int64_t>();
      limit = v == 0 ? 1 : v > 100 ? 100 : static_cast<std::uint32_t>(v);
    }
  }

  bool is_error = false;
  Json text = run_read(what, arguments, limit, is_error);
  // This expects run_read's value to be a JSON string; is_error is set by whichever read ran.
  return tool_result(text.get<std::string>(), is_error);
}

// Dispatches on `what` to the read that produces the tool's text. Only status, rooms, talk and the
// unknown-name case can mark the result as an error.
Json McpServer::run_read(std::string_view what, const Json& arguments, std::uint32_t limit, bool& is_error) {
  if (what == "library") return library_text();
  if (what == "status") return status_text(arguments, is_error);
  if (what == "sessions") return sessions_text();
  if (what == "rooms") return rooms_text(is_error);
  if (what == "talk") return talk_text(arguments, limit, is_error);
  std::string names;
  // Builds "library, status, sessions, rooms, talk" from kReads, so the list stays in step with
  // the table.
  for (const ReadName& r : kReads) names += (names.empty() ? "" : ", ") + std::string(r.name);
  is_error = true;
  return "unknown what=" + std::string(what) + " — try one of: " + names;
}

}  // namespace vey::launcher
