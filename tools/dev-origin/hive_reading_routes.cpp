// The hive documents the launcher reads, served from files, so `vey hive` and `vey mcp` have
// something to show without a relay:
//
//   GET /api/hive/channels                -> DIR/hive/channels.json
//   GET /api/hive/room?limit=N[&room=ID]  -> DIR/hive/room-ID.json (ID of letters, digits, - and _),
//                                            else DIR/hive/room.json; its last N messages
//   GET /api/hive/voice?limit=N           -> DIR/hive/voice.json, its last N notes
//
// A message or note may carry "ago" (seconds) instead of a time; it is dated that long before now,
// so the demo's ages stay fresh. With --relay, every document names that relay, and the channel
// list posts it as the house's, so a local relay can stand in for the house's.
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>

#include "dev_origin.h"
#include "route_helpers.h"
#include "vey/core/files.h"

namespace vey::devorigin {
namespace {
namespace fs = std::filesystem;

bool plain_id(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The newest `limit` of the array `name`, with "ago" turned into `time_key`.
void keep_newest(Json& document, const char* name, const char* time_key, std::size_t limit) {
  if (!document.contains(name) || !document[name].is_array()) return;
  Json& items = document[name];
  const auto now = static_cast<long long>(std::time(nullptr));
  for (Json& item : items) {
    if (item.is_object() && item.contains("ago") && item["ago"].is_number_integer()) {
      item[time_key] = now - item["ago"].get<long long>();
      item.erase("ago");
    }
  }
  if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
}

void serve(const DevOrigin& origin, httplib::Response& res, const fs::path& file, const char* array,
           const char* time_key, std::size_t limit) {
  auto text = read_file(file);
  auto doc = text ? parse_json(*text) : Result<Json>(fail("missing"));
  if (!doc) {
    reply(res, 404, {{"error", "the hive has no " + file.filename().string()}});
    return;
  }
  if (array != nullptr) keep_newest(*doc, array, time_key, limit);
  if (const std::string& relay = origin.options().relay; !relay.empty() && doc->is_object()) {
    (*doc)["relay"] = relay;
    if (array == nullptr) (*doc)["posted"] = true;
  }
  reply(res, 200, *doc);
}

std::size_t limit_of(const httplib::Request& req) {
  std::size_t limit = 20;
  const std::string asked = req.get_param_value("limit");
  std::from_chars(asked.data(), asked.data() + asked.size(), limit);
  return limit;
}

RouteSet hive_reading_routes{[](httplib::Server& s, DevOrigin& origin) {
  s.Get("/api/hive/channels", [&origin](const httplib::Request&, httplib::Response& res) {
    serve(origin, res, origin.options().dir / "hive" / "channels.json", nullptr, nullptr, 0);
  });
  s.Get("/api/hive/room", [&origin](const httplib::Request& req, httplib::Response& res) {
    const std::string room = req.get_param_value("room");
    fs::path file = origin.options().dir / "hive" / "room.json";
    if (plain_id(room)) file = origin.options().dir / "hive" / ("room-" + room + ".json");
    serve(origin, res, file, "messages", "at", limit_of(req));
  });
  s.Get("/api/hive/voice", [&origin](const httplib::Request& req, httplib::Response& res) {
    serve(origin, res, origin.options().dir / "hive" / "voice.json", "notes", "created_at", limit_of(req));
  });
}};

}  // namespace
}  // namespace vey::devorigin
