// The hive's documents, from DIR/hive/{channels,room,voice}.json. The channel list posts the
// relay given with --relay, so a local relay can stand in for the house's.
#include <httplib.h>

#include "dev_origin.h"
#include "route_helpers.h"
#include "vey/core/files.h"

namespace vey::devorigin {
namespace {

std::optional<Json> document(const DevOrigin& origin, const char* name) {
  auto text = read_file(origin.options().dir / "hive" / (std::string(name) + ".json"), 1 << 20);
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json) return std::nullopt;
  return std::move(*json);
}

const RouteSet hive_routes{[](httplib::Server& server, DevOrigin& origin) {
  server.Get("/api/hive/channels", [&origin](const httplib::Request&, httplib::Response& res) {
    Json channels = document(origin, "channels").value_or(Json{{"channels", Json::array()}});
    if (!origin.options().relay.empty() && channels.is_object()) {
      channels["relay"] = origin.options().relay;
      channels["posted"] = true;
    }
    reply(res, 200, channels);
  });
  for (const char* name : {"room", "voice"}) {
    server.Get(std::string("/api/hive/") + name, [&origin, name](const httplib::Request&, httplib::Response& res) {
      if (auto doc = document(origin, name)) {
        reply(res, 200, *doc);
      } else {
        reply(res, 404, Json{{"error", std::string("no hive ") + name + " here"}});
      }
    });
  }
}};

}  // namespace
}  // namespace vey::devorigin
