#include "dev_origin.h"
#include "leaf_certificate.h"
#include "route_helpers.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/text.h"

namespace vey::devorigin {
namespace fs = std::filesystem;

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Extensions are compared case-sensitively, so ".JSON" falls through to application/octet-stream.
std::string content_type(const fs::path& p) {
  auto ext = p.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A request path made safe to join to the served folder: no "..", no empty or hidden parts.
std::optional<fs::path> safe_relative(const std::string& path) {
  fs::path out;
  std::stringstream ss(path);
  std::string part;
  // Empty parts are skipped, so "a//b" becomes a/b, while ".well-known/x" or "a/../b" are refused
  // outright, and "" or "/" yield nothing.
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.front() == '.') return std::nullopt;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A function-local static is built on first use, so RouteSet objects constructed during static
// initialisation in other files never touch an unconstructed vector.
std::vector<RouteAdder>& route_sets() {
  static std::vector<RouteAdder> sets;
  return sets;
}

}  // namespace

RouteSet::RouteSet(RouteAdder adder) {
  // The order between route sets from different files follows static initialisation order, which
  // C++ leaves unspecified across translation units.
  route_sets().push_back(adder);
}

DevOrigin::DevOrigin(Options options) : options_(std::move(options)) {
  if (options_.https_ca.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else if (auto leaf = make_leaf_certificate(options_.https_ca)) {
    server_ = std::make_unique<httplib::SSLServer>(leaf->cert.get(), leaf->key.get());
    // A thread for every connection a client keeps alive (16 at once and more), so none waits
    // for a busy thread: TLS connections are costly to open again.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  } else {
    // The plain server still exists so routes() can run, but the recorded error makes bind()
    // return -2.
    https_error_ = leaf.error();
    server_ = std::make_unique<httplib::Server>();
  }
  routes();
}

DevOrigin::~DevOrigin() = default;

std::string DevOrigin::base() const {
  // port_ is -1 until bind() succeeds, so a base taken earlier ends in ":-1".
  return (options_.https_ca.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
}

int DevOrigin::bind() {
  if (!https_error_.empty() || !server_->is_valid()) return -2;
  // With port 0, bind_to_any_port returns the port the system chose; port_ is kept because base()
  // and every ${origin} substitution read it.
  port_ = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                             : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  return port_;
}

void DevOrigin::serve() {
  // Needs a prior successful bind().
  server_->listen_after_bind();
}
void DevOrigin::stop() {
  server_->stop();
}

void DevOrigin::routes() {
  auto read_served = [this](const fs::path& p) -> std::optional<std::string> {
    auto text = read_file(p);
    if (!text) return std::nullopt;
    // Only .json files get ${origin} substituted; other types pass through byte for byte.
    if (p.extension() == ".json") return replace_all(std::move(*text), "${origin}", base());
    return std::move(*text);
  };
  auto manifest_files = [this]() {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code form means a missing manifests folder yields an empty list instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(options_.dir / "manifests", ec)) {
      if (e.path().extension() == ".json") files.push_back(e.path());
    }
    // Sorting by path fixes the listing order and decides which file wins when two list the same
    // slug.
    std::ranges::sort(files);
    return files;
  };

  server_->Get("/health", [](const httplib::Request&, httplib::Response& res) { reply(res, 200, {{"ok", true}}); });
  server_->Get("/api/launcher", [this](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, {{"client", {{"version", options_.client_version}}}});
  });
  server_->Get(R"(/api/launcher/manifest/([A-Za-z0-9_-]+))",
               [read_served, manifest_files](const httplib::Request& req, httplib::Response& res) {
                 const std::string slug = req.matches[1];
                 for (const auto& file : manifest_files()) {
                   auto text = read_served(file);
                   if (!text) continue;
                   auto doc = parse_json(*text);
                   // A slug that is not text names nothing; one with spaces around it is listed
                   // trimmed, so it is found trimmed.
                   auto listed = doc ? string_member(*doc, "slug") : std::nullopt;
                   // The first matching file in sorted order is sent, with its ${origin} already
                   // replaced.
                   if (listed && trim(*listed) == slug) {
                     res.set_content(*text, "application/json");
                     return;
                   }
                 }
                 reply(res, 404, {{"error", "no title " + slug + " on this origin"}});
               });
  server_->Get("/api/launcher/manifests",
               [read_served, manifest_files](const httplib::Request&, httplib::Response& res) {
                 Json manifests = Json::array();
                 for (const auto& file : manifest_files()) {
                   auto text = read_served(file);
                   if (!text) continue;
                   auto doc = parse_json(*text);
                   if (!doc || !doc->is_object()) continue;
                   // The shelf says which native builds have a depot to install from.
                   if (auto builds = doc->find("builds"); builds != doc->end() && builds->is_array()) {
                     for (Json& b : *builds) {
                       if (b.is_object() && b.value("kind", "") == "native" && !b.value("depot", "").empty()) {
                         // The mark is added only to the parsed copy in this reply; the file on
                         // disk is unchanged.
                         b["depot_state"] = "published";
                       }
                     }
                   }
                   manifests.push_back(std::move(*doc));
                 }
                 // Depots are always reported reachable with an empty reason.
                 reply(res, 200, {{"manifests", manifests}, {"depots", {{"reachable", true}, {"why", ""}}}});
               });
  // httplib tries handlers in registration order, so these must come before the catch-all below or
  // it would answer their paths.
  for (RouteAdder add : route_sets()) add(*server_, *this);

  server_->Get(R"(/(.+))", [this, read_served](const httplib::Request& req, httplib::Response& res) {
    auto rel = safe_relative(req.matches[1]);
    if (!rel) {
      reply(res, 404, {{"error", "not found"}});
      return;
    }
    fs::path p = options_.dir / *rel;
    std::error_code ec;
    // Directories and missing paths both fail here and answer 404.
    if (!fs::is_regular_file(p, ec)) {
      reply(res, 404, {{"error", "not found"}});
      return;
    }
    if (p.extension() == ".json") {
      auto text = read_served(p);
      if (!text) {
        reply(res, 500, {{"error", "unreadable"}});
        return;
      }
      res.set_content(*text, content_type(p));
      return;
    }
    // Stream other files so large depots are never held whole.
    auto size = fs::file_size(p, ec);
    auto stream = std::make_shared<std::ifstream>(p, std::ios::binary);
    res.set_content_provider(size, content_type(p),
                             [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               stream->seekg(static_cast<std::streamoff>(offset));
                               // Each call reads at most 256 KiB from the requested offset; for
                               // example, asking for 1 MiB is sent in four calls as httplib
                               // advances the offset.
                               std::vector<char> buf(std::min<std::size_t>(length, 256 * 1024));
                               stream->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                               auto got = static_cast<std::size_t>(stream->gcount());
                               // Returning false when nothing was read ends the response instead
                               // of looping on an empty read.
                               if (got == 0) return false;
                               return sink.write(buf.data(), got);
                             });
  });
}

}  // namespace vey::devorigin
