// A small register, so `vey who` has someone to look up. Every DIR/register/*.json file is one
// entry (wallet, vow_id, npub, nip05, agent, face, …), listed in file-name order:
//
//   GET /api/who?handle=H          -> {"found": entry, "matches": n} for the entry naming H
//                                     exactly, else 404
//   GET /api/directory?limit=N     -> {"entries": [the first N entries]}
//
// The exact match on /api/who and the case-blind walk of the directory are deliberate: a handle
// typed in the wrong case shows the launcher's directory fallback at work.
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <vector>

#include "dev_origin.h"
#include "route_helpers.h"
#include "vey/core/files.h"

namespace vey::devorigin {
namespace {
namespace fs = std::filesystem;

// The entries, with ${origin} in their text replaced by this server's base, as in every served .json.
std::vector<Json> register_entries(const fs::path& dir, const std::string& base) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "register", ec)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::ranges::sort(files);
  std::vector<Json> entries;
  for (const auto& file : files) {
    auto text = read_file(file);
    if (!text) continue;
    for (std::size_t at = text->find("${origin}"); at != std::string::npos;
         at = text->find("${origin}", at + base.size())) {
      text->replace(at, 9, base);
    }
    if (auto doc = parse_json(*text); doc && doc->is_object()) entries.push_back(std::move(*doc));
  }
  return entries;
}

bool names(const Json& entry, const std::string& handle) {
  for (const char* key : {"wallet", "vow_id", "npub", "nip05", "agent"}) {
    auto value = string_member(entry, key);
    if (value && *value == handle) return true;
  }
  return false;
}

RouteSet register_routes{[](httplib::Server& s, DevOrigin& origin) {
  s.Get("/api/who", [&origin](const httplib::Request& req, httplib::Response& res) {
    const std::string handle = req.get_param_value("handle");
    const auto entries = register_entries(origin.options().dir, origin.base());
    auto it = std::ranges::find_if(entries, [&](const Json& e) { return names(e, handle); });
    if (handle.empty() || it == entries.end()) {
      reply(res, 404, {{"error", "nobody on the register answers to that handle"}});
      return;
    }
    // How many vows the same wallet swore.
    const auto wallet = string_member(*it, "wallet");
    const auto vows = std::ranges::count_if(
        entries, [&](const Json& e) { return wallet && string_member(e, "wallet") == wallet && e.contains("vow_id"); });
    reply(res, 200, {{"found", *it}, {"matches", std::max<std::ptrdiff_t>(vows, 1)}});
  });
  s.Get("/api/directory", [&origin](const httplib::Request& req, httplib::Response& res) {
    std::size_t limit = 500;
    const std::string asked = req.get_param_value("limit");
    std::from_chars(asked.data(), asked.data() + asked.size(), limit);
    auto entries = register_entries(origin.options().dir, origin.base());
    if (entries.size() > limit) entries.resize(limit);
    reply(res, 200, {{"entries", entries}});
  });
}};

}  // namespace
}  // namespace vey::devorigin
