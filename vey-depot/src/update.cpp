#include "vey/depot/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "vey/core/files.h"

#include "vey/core/text.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"
#include "vey/depot/file_copy.h"
#include "vey/depot/staging.h"
#include "vey/net/url.h"
#include "vey/vault/sha256.h"
#include "vey/net/reach.h"

#ifndef VEY_RETIRED_DEPOT_HOSTS
#define VEY_RETIRED_DEPOT_HOSTS ""
#endif

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// The host of a URL as the retired-host rule sees it: none unless the text has a "://".
std::string url_host_name(std::string_view url) {
  if (url.find("://") == std::string_view::npos) return "";
  return std::string(net::split_url(url).bare_host());
}

bool is_retired(std::string_view host, const std::vector<std::string>& retired) {
  if (host.empty()) return false;
  return std::ranges::any_of(retired, [&](const std::string& r) { return equals_ignoring_case(host, r); });
}

// The root's path (with any query), or nothing when it has none.
std::string root_path(std::string_view root) {
  std::string path = net::split_url(root).path;
  return path.starts_with('/') ? path : std::string();
}

bool is_plain_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file at `p` holds `sha256`: from the cache when it knows the file's stat data,
// else by reading it (and telling the cache).
bool holds(const fs::path& p, const std::string& sha256, StatCache* cache) {
  struct stat st {};
  if (cache != nullptr && ::stat(p.c_str(), &st) == 0) {
    if (auto known = cache->lookup(st)) return *known == sha256;
  }
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto hash = vault::sha256_fd_hex(fd.get());
  if (!hash) return false;
  if (cache != nullptr) cache->record(st, *hash);
  return *hash == sha256;
}

// The abandoned staging directories of `depot`'s build under the root of `scanned` builds.
std::vector<fs::path> staging_of(const Depot& depot, const fs::path& install_root) {
  return abandoned_staging(install_root, depot.slug, depot.build);
}

UpdateCheck unknown(std::string reason) {
  UpdateCheck c;
  c.state = UpdateCheck::Unknown{std::move(reason)};
  return c;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::vector<std::string> retired_depot_hosts() {
  std::vector<std::string> hosts;
  for (const std::string& h : split(VEY_RETIRED_DEPOT_HOSTS, ',')) {
    if (!trim(h).empty()) hosts.emplace_back(trim(h));
  }
  return hosts;
}

ReusePlan plan_reuse(const Depot& depot, const std::vector<InstalledBuild>& scanned, StatCache* cache,
                     const std::vector<fs::path>& staging) {
  std::map<std::string, fs::path> candidates;
  // A file a killed install left counts only at its own path and declared size.
  for (const fs::path& dir : staging) {
    for (const DepotFile& f : depot.files) {
      if (candidates.contains(f.sha256) || !validate_depot_path(f.path)) continue;
      fs::path p = dir / f.path;
      struct stat st {};
      if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == f.bytes) {
        candidates.emplace(f.sha256, std::move(p));
      }
    }
  }
  for (const InstalledBuild& b : scanned) {
    if (b.slug != depot.slug || b.build == depot.build) continue;
    for (const DepotFile& f : b.files) {
      if (candidates.contains(f.sha256) || !validate_depot_path(f.path)) continue;
      fs::path p = b.dir / f.path;
      if (is_plain_file(p)) candidates.emplace(f.sha256, std::move(p));
    }
  }
  ReusePlan plan;
  // One hash per candidate even when a depot lists the same content under several paths.
  std::map<std::string, bool> matched;
  for (const DepotFile& f : depot.files) {
    auto c = candidates.find(f.sha256);
    bool reuse = false;
    if (c != candidates.end()) {
      auto known = matched.find(f.sha256);
      if (known == matched.end()) {
        known = matched.emplace(f.sha256, holds(c->second, f.sha256, cache)).first;
      }
      reuse = known->second;
    }
    if (reuse) {
      plan.sources.emplace(f.sha256, c->second);
      plan.reuse_bytes += f.bytes;
    } else {
      plan.fetch_bytes += f.bytes;
    }
  }
  plan.reused_files = plan.sources.size();
  return plan;
}

ReusePlan plan_reuse(const Depot& depot, const fs::path& install_root, StatCache* cache) {
  return plan_reuse(depot, scan_installs(install_root), cache, staging_of(depot, install_root));
}

UpdateCheck check_update(const Manifest& manifest, std::string_view platform, const fs::path& install_root,
                         bool allow_insecure, net::OriginClient& client,
                         const std::vector<std::string>& retired_hosts, StatCache* cache) {
  std::vector<InstalledBuild> installed;
  for (InstalledBuild& b : scan_installs(install_root)) {
    if (b.slug == manifest.slug) installed.push_back(std::move(b));
  }

  auto build = select_build(manifest.builds, platform, "native");
  if (!build || !build->depot || build->depot->empty()) {
    UpdateCheck c;
    if (!installed.empty()) {
      c.state = UpdateCheck::Current{installed.back().build, installed.back().depot_digest};
    } else {
      c.state = UpdateCheck::Unpublished{};
    }
    return c;
  }
  const std::string& link = *build->depot;

  DepotFetch fetched = fetch_depot_json(link, client);
  if (!fetched.answered) return unknown(net::could_not_reach("it", fetched.document.error()));
  if (!fetched.document) return unknown(fetched.document.error());

  auto depot = parse_depot(std::move(*fetched.document), allow_insecure);
  if (!depot) return unknown("the published depot did not parse: " + depot.error());

  UpdateCheck c;
  if (is_retired(url_host_name(depot->root), retired_hosts)) {
    std::string base = scheme_and_host(link);
    if (!base.empty() && !is_retired(url_host_name(base), retired_hosts)) {
      c.replaced_root = depot->root;
      depot->root = base + root_path(depot->root);
    }
  }
  auto digest = depot_digest(depot->document);
  if (!digest) return unknown("the published depot has no computable digest: " + digest.error());

  for (const InstalledBuild& b : installed) {
    if (b.depot_digest == *digest) {
      c.state = UpdateCheck::Current{b.build, *digest};
      c.depot = std::move(*depot);
      return c;
    }
  }
  ReusePlan plan = plan_reuse(*depot, installed, cache, staging_of(*depot, install_root));
  if (!installed.empty()) {
    c.state = UpdateCheck::Stale{installed.back().build, depot->build, installed.back().depot_digest, *digest,
                                 plan.fetch_bytes, plan.reuse_bytes, plan.reused_files};
  } else {
    c.state = UpdateCheck::NotInstalled{true};
  }
  c.plan = std::move(plan);
  c.depot = std::move(*depot);
  return c;
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string fetch_summary(std::uint64_t fetch_bytes, std::uint64_t reuse_bytes, std::uint64_t reused_files) {
  std::string text = format_size(fetch_bytes) + " to fetch";
  if (reused_files != 0) {
    text += ", " + format_size(reuse_bytes) + " reused from builds already on disk (" +
            std::to_string(reused_files) + " files)";
  }
  return text;
}

std::string fetch_summary(const ReusePlan& plan) {
  return fetch_summary(plan.fetch_bytes, plan.reuse_bytes, plan.reused_files);
}

std::string UpdateCheck::reason() const {
  const Unknown* unknown = as<Unknown>();
  return unknown != nullptr ? unknown->reason : std::string();
}

std::string state_text(const UpdateCheck& c) {
  return std::visit(
      Overloaded{
          [](const UpdateCheck::NotInstalled& s) -> std::string {
            return s.published ? "not installed" : "not installed, and no desktop build is published yet";
          },
          [](const UpdateCheck::Current& s) -> std::string { return "up to date (build " + s.build + ")"; },
          [](const UpdateCheck::Stale& s) -> std::string {
            std::string summary = fetch_summary(s.fetch_bytes, s.reuse_bytes, s.reused_files);
            if (s.from == s.to) return "the published depot for build " + s.to + " changed — " + summary;
            return "update available: " + s.from + " → " + s.to + " — " + summary;
          },
          [](const UpdateCheck::Unpublished&) -> std::string { return "no desktop build published yet"; },
          [](const UpdateCheck::Unknown& s) -> std::string { return "could not check for updates — " + s.reason; },
      },
      c.state);
}

Json state_json(const UpdateCheck& c) {
  return std::visit(
      Overloaded{
          [](const UpdateCheck::NotInstalled& s) -> Json {
            return {{"published", s.published}, {"state", "not-installed"}};
          },
          [](const UpdateCheck::Current& s) -> Json {
            return {{"build", s.build}, {"depot_digest", s.depot_digest}, {"state", "current"}};
          },
          [](const UpdateCheck::Stale& s) -> Json {
            return {{"fetch_bytes", s.fetch_bytes}, {"from", s.from},         {"from_digest", s.from_digest},
                    {"reuse_bytes", s.reuse_bytes}, {"reused_files", s.reused_files}, {"state", "stale"},
                    {"to", s.to},                   {"to_digest", s.to_digest}};
          },
          [](const UpdateCheck::Unpublished&) -> Json { return {{"state", "unpublished"}}; },
          [](const UpdateCheck::Unknown& s) -> Json {
            return {{"reachable", false}, {"state", "unknown"}, {"why", s.reason}};
          },
      },
      c.state);
}

}  // namespace vey::depot
