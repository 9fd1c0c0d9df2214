// Live status documents for the example title's shards (examples/korvo/shards.json names these
// URLs), so `vey servers korvo` has something to poll:
//
//   GET /korvo/status/{shard}   -> {"players", "max_players", "tick"}
//
// harbour: a crowd that changes from minute to minute; belfry: full; marsh: a status that lies
// (more players than its cap), which the launcher ignores, keeping the list's own numbers.
// Any other name is 404, which the launcher treats the same way.
#include <httplib.h>

#include <ctime>
#include <string>

#include "dev_origin.h"
#include "vey/core/json_text.h"

namespace vey::devorigin {
namespace {

void status_reply(httplib::Response& res, long long players, long long max_players, double tick) {
  res.set_content(compact_json({{"players", players}, {"max_players", max_players}, {"tick", tick}}),
                  "application/json");
}

RouteSet shard_routes{[](httplib::Server& s, DevOrigin&) {
  s.Get(R"(/korvo/status/([a-z0-9-]+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string shard = req.matches[1];
    if (shard == "harbour") {
      status_reply(res, 5 + (std::time(nullptr) / 60) % 9, 16, 64);
    } else if (shard == "belfry") {
      status_reply(res, 8, 8, 30);
    } else if (shard == "marsh") {
      status_reply(res, 40, 12, 20);
    } else {
      res.status = 404;
      res.set_content(compact_json({{"error", "no shard " + shard}}), "application/json");
    }
  });
}};

}  // namespace
}  // namespace vey::devorigin
