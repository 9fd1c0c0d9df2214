#include "vey/depot/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "vey/core/clock.h"
#include "vey/core/files.h"

#include "vey/core/text.h"
#include "vey/depot/depot_digest.h"
#include "vey/depot/depot_document.h"
#include "vey/depot/file_copy.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/sizes.h"
#include "vey/depot/staging.h"
#include "vey/net/reach.h"
#include "vey/net/url.h"
#include "vey/vault/sha256.h"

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

// When the receipt in `build_dir` was last written, or -1 when it cannot be told.
std::int64_t receipt_time_ns(const fs::path& build_dir) {
  struct stat st {};
  if (::stat((build_dir / kReceiptName).c_str(), &st) != 0) return -1;
  return nanoseconds(st.st_mtim);
}

// A file on disk that may hold content the depot lists.
struct Candidate {
  std::string path;
  struct stat st {};
  // The receipt vouches for it: a regular file of the listed size whose inode has not changed
  // since the receipt was written. An install writes the receipt after every file of the build
  // is complete, so any later write, truncation, rename over or chmod of the file gives it a
  // later change time, and the receipt no longer speaks for it. Planning then need not read it:
  // the copy the install makes is hashed as it is made, and a mismatch there downloads the file
  // instead. (A change within the same clock tick as the receipt, or a receipt touched by hand,
  // can make the plan count a file as reusable that the install then downloads; nothing worse.)
  bool vouched = false;
  // Whether it holds its hash, once looked at: one look even when a depot lists the same
  // content under several paths.
  std::optional<bool> usable;
};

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

bool usable(const Candidate& c, const std::string& sha256, StatCache* cache) {
  // What the cache knows is exact; without it the receipt decides, or else the content.
  if (cache != nullptr) {
    if (auto known = cache->lookup(c.st)) return *known == sha256;
  }
  if (c.vouched) return true;
  return holds(c.path, sha256, cache);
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
// clang 16 does not deduce aggregate template arguments yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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
  // Keyed by the hashes as the depot and the receipts hold them (they outlive the plan), and
  // hashed rather than ordered: a build of 200,000 files is planned in a few pointer chases a
  // file.
  std::unordered_map<std::string_view, Candidate> candidates;
  std::size_t listed = staging.empty() ? 0 : depot.files.size();
  for (const InstalledBuild& b : scanned) listed += b.slug == depot.slug ? b.files.size() : 0;
  candidates.reserve(listed);
  auto file_in = [](const fs::path& dir, const std::string& path) {
    std::string out = dir.native();
    if (!out.empty() && out.back() != '/') out += '/';
    return out += path;
  };
  // A file a killed install left counts only at its own path and declared size, and only once
  // it is hashed: no receipt speaks for it.
  for (const fs::path& dir : staging) {
    for (const DepotFile& f : depot.files) {
      if (candidates.contains(f.sha256) || !validate_depot_path(f.path)) continue;
      Candidate c;
      c.path = file_in(dir, f.path);
      if (::lstat(c.path.c_str(), &c.st) == 0 && S_ISREG(c.st.st_mode) &&
          static_cast<std::uint64_t>(c.st.st_size) == f.bytes) {
        candidates.emplace(f.sha256, std::move(c));
      }
    }
  }
  for (const InstalledBuild& b : scanned) {
    if (b.slug != depot.slug || b.build == depot.build) continue;
    const std::int64_t receipt_ns = receipt_time_ns(b.dir);
    for (const DepotFile& f : b.files) {
      if (candidates.contains(f.sha256) || !validate_depot_path(f.path)) continue;
      Candidate c;
      c.path = file_in(b.dir, f.path);
      if (::stat(c.path.c_str(), &c.st) != 0 || !S_ISREG(c.st.st_mode)) continue;
      c.vouched = receipt_ns >= 0 && static_cast<std::uint64_t>(c.st.st_size) == f.bytes &&
                  nanoseconds(c.st.st_ctim) <= receipt_ns;
      candidates.emplace(f.sha256, std::move(c));
    }
  }
  ReusePlan plan;
  std::vector<std::pair<std::string_view, const std::string*>> sources;
  for (const DepotFile& f : depot.files) {
    auto c = candidates.find(f.sha256);
    bool reuse = false;
    if (c != candidates.end()) {
      if (!c->second.usable) {
        c->second.usable = usable(c->second, f.sha256, cache);
        if (*c->second.usable) sources.emplace_back(c->first, &c->second.path);
      }
      reuse = *c->second.usable;
    }
    if (reuse) {
      plan.reuse_bytes += f.bytes;
    } else {
      plan.fetch_bytes += f.bytes;
    }
  }
  // Filled in order, each entry placed at the end of the map without a search.
  std::ranges::sort(sources);
  for (const auto& [sha256, path] : sources) plan.sources.emplace_hint(plan.sources.end(), sha256, *path);
  plan.reused_files = plan.sources.size();
  return plan;
}

ReusePlan plan_reuse(const Depot& depot, const fs::path& install_root, StatCache* cache) {
  return plan_reuse(depot, scan_installs(install_root), cache, staging_of(depot, install_root));
}

UpdateCheck check_update(const Manifest& manifest, std::string_view platform, const fs::path& install_root,
                         bool allow_insecure, net::OriginClient& client, const std::vector<std::string>& retired_hosts,
                         StatCache* cache) {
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

  auto fetched = fetch_depot(link, client, allow_insecure);
  if (!fetched) {
    const net::Failure& failure = fetched.error();
    return unknown(failure.answered ? failure.message : net::could_not_reach("it", failure.message));
  }

  Result<Depot>& depot = *fetched;
  if (!depot) return unknown("the published depot did not parse: " + depot.error());

  UpdateCheck c;
  if (is_retired(url_host_name(depot->root), retired_hosts)) {
    std::string base = scheme_and_host(link);
    if (!base.empty() && !is_retired(url_host_name(base), retired_hosts)) {
      c.replaced_root = depot->root;
      depot->root = base + root_path(depot->root);
    }
  }
  const Result<std::string>& digest = depot->digest;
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
    c.state = UpdateCheck::Stale{
        installed.back().build, depot->build,     installed.back().depot_digest, *digest, plan.fetch_bytes,
        plan.reuse_bytes,       plan.reused_files};
  } else {
    c.state = UpdateCheck::NotInstalled{true};
  }
  c.plan = std::move(plan);
  c.depot = std::move(*depot);
  return c;
}

ReusePlan plan_against(const Depot& next, const Depot& installed) {
  std::unordered_map<std::string_view, const std::string*> kept;
  if (installed.slug == next.slug && installed.build != next.build) {
    for (const DepotFile& f : installed.files) kept.emplace(f.sha256, &f.path);
  }
  ReusePlan plan;
  for (const DepotFile& f : next.files) {
    auto k = kept.find(f.sha256);
    if (k == kept.end()) {
      plan.fetch_bytes += f.bytes;
      continue;
    }
    plan.reuse_bytes += f.bytes;
    plan.sources.emplace(f.sha256, *k->second);
  }
  plan.reused_files = plan.sources.size();
  return plan;
}

std::string fetch_summary(std::uint64_t fetch_bytes, std::uint64_t reuse_bytes, std::uint64_t reused_files) {
  std::string text = format_size(fetch_bytes) + " to fetch";
  if (reused_files != 0) {
    text += ", " + format_size(reuse_bytes) + " reused from builds already on disk (" + std::to_string(reused_files) +
            " files)";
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
  return std::visit(Overloaded{
                        [](const UpdateCheck::NotInstalled& s) -> Json {
                          return {{"published", s.published}, {"state", "not-installed"}};
                        },
                        [](const UpdateCheck::Current& s) -> Json {
                          return {{"build", s.build}, {"depot_digest", s.depot_digest}, {"state", "current"}};
                        },
                        [](const UpdateCheck::Stale& s) -> Json {
                          return {{"fetch_bytes", s.fetch_bytes},
                                  {"from", s.from},
                                  {"from_digest", s.from_digest},
                                  {"reuse_bytes", s.reuse_bytes},
                                  {"reused_files", s.reused_files},
                                  {"state", "stale"},
                                  {"to", s.to},
                                  {"to_digest", s.to_digest}};
                        },
                        [](const UpdateCheck::Unpublished&) -> Json {
                          return {{"state", "unpublished"}};
                        },
                        [](const UpdateCheck::Unknown& s) -> Json {
                          return {{"reachable", false}, {"state", "unknown"}, {"why", s.reason}};
                        },
                    },
                    c.state);
}

}  // namespace vey::depot
