#include "vey/depot/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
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

// Whether the file at `p` holds `sha256`: from the cache when it knows the file's stat data,
// else by reading it (and telling the cache).
bool holds(const std::string& p, const std::string& sha256, StatCache* cache) {
  struct stat st {};
  if (cache != nullptr && ::stat(p.c_str(), &st) == 0) {
    if (auto known = cache->holds(st, sha256)) return *known;
  }
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto hash = vault::sha256_fd_hex(fd.get());
  if (!hash) return false;
  if (cache != nullptr) cache->record(st, *hash);
  return *hash == sha256;
}

// Where files that may hold content the depot lists lie: an abandoned staging directory of the
// same build (its files listed by the depot) or another installed build (by its receipt).
struct Place {
  const fs::path* dir = nullptr;
  const std::vector<DepotFile>* files = nullptr;
  bool staged = false;
  std::optional<std::int64_t> receipt_ns{};  // installed builds: when the receipt was written, or -1
  std::optional<Fd> fd{};                    // the directory, once opened
};

// Every file on disk that may hold a hash, in the order they count — staging directories first,
// then installed builds in scan order — chained by hash. Nothing is looked at on disk until the
// depot asks for a hash, and then only until the first file that can stand for it.
class Offers {
 public:
  Offers(std::vector<Place> places, std::size_t count) : places_(std::move(places)) {
    offers_.reserve(count);
    groups_.reserve(count);
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, 0);
    for (std::uint32_t p = 0; p < places_.size(); ++p) {
      const auto& files = *places_[p].files;
      for (std::uint32_t i = 0; i < files.size(); ++i) add(files[i].sha256, p, i);
    }
  }

  // Whether some file on disk holds `sha256`. One look for each hash, even when the depot lists
  // the same content under several paths.
  bool found(const std::string& sha256, StatCache* cache) {
    std::uint32_t* slot = find_slot(sha256);
    if (*slot == 0) return false;
    Group& g = groups_[*slot - 1];
    if (!g.looked) {
      g.looked = true;
      resolve(g, sha256, cache);
    }
    return g.chosen != 0;
  }

  // The sources found.
  std::vector<ReuseSources::Source> sources() const {
    std::vector<ReuseSources::Source> out;
    for (const Group& g : groups_) {
      if (g.chosen == 0) continue;
      const Offer& o = offers_[g.chosen - 1];
      out.push_back({g.sha256, places_[o.place].dir->native(), (*places_[o.place].files)[o.file].path});
    }
    return out;
  }

 private:
  struct Offer {
    std::uint32_t place, file, next;  // next: the following offer of the same hash, plus one
  };
  struct Group {
    std::string_view sha256;
    std::uint32_t first = 0, last = 0;
    bool looked = false;
    std::uint32_t chosen = 0;  // the offer that holds the hash, plus one; 0 when none does
  };

  std::uint32_t* find_slot(std::string_view sha256) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>()(sha256) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0 || groups_[slots_[i] - 1].sha256 == sha256) return &slots_[i];
    }
  }

  void add(std::string_view sha256, std::uint32_t place, std::uint32_t file) {
    const auto index = static_cast<std::uint32_t>(offers_.size());
    offers_.push_back({place, file, 0});
    std::uint32_t* slot = find_slot(sha256);
    if (*slot == 0) {
      groups_.push_back({sha256, index, index, false, 0});
      *slot = static_cast<std::uint32_t>(groups_.size());
      return;
    }
    Group& g = groups_[*slot - 1];
    offers_[g.last].next = index + 1;
    g.last = index;
  }

  // The first offer that exists takes the hash; whether it holds it decides.
  void resolve(Group& g, const std::string& sha256, StatCache* cache) {
    for (std::uint32_t i = g.first + 1; i != 0; i = offers_[i - 1].next) {
      const Offer& o = offers_[i - 1];
      Place& place = places_[o.place];
      const DepotFile& f = (*place.files)[o.file];
      if (!is_valid_depot_path(f.path)) continue;
      // Looked up from the directory, which is opened once: a walk of the whole path for each of
      // 200,000 files costs more than the rest of the plan.
      if (!place.fd) place.fd = Fd(::open(place.dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      const int at = *place.fd ? place.fd->get() : AT_FDCWD;
      auto full_path = [&]() -> const std::string& {
        path_ = place.dir->native();
        if (!path_.empty() && path_.back() != '/') path_ += '/';
        return path_ += f.path;
      };
      const char* name = at == AT_FDCWD ? full_path().c_str() : f.path.c_str();
      struct stat st {};
      bool vouched = false;
      if (place.staged) {
        // A file a killed install left counts only at its own path and declared size, and only
        // once it is hashed: no receipt speaks for it.
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) != f.bytes) {
          continue;
        }
      } else {
        if (::fstatat(at, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!place.receipt_ns) place.receipt_ns = receipt_time_ns(*place.dir);
        vouched = *place.receipt_ns >= 0 && static_cast<std::uint64_t>(st.st_size) == f.bytes &&
                  nanoseconds(st.st_ctim) <= *place.receipt_ns;
      }
      // What the cache knows is exact; without it the receipt decides, or else the content.
      std::optional<bool> known = cache != nullptr ? cache->holds(st, sha256) : std::nullopt;
      if (known ? *known : vouched || holds(full_path(), sha256, cache)) g.chosen = i;
      return;
    }
  }

  std::vector<Place> places_;
  std::vector<Offer> offers_;
  std::vector<Group> groups_;
  std::vector<std::uint32_t> slots_;  // a group's index plus one, by hash of its sha256; 0 is empty
  std::string path_;                  // the path of the offer being looked at, when it is needed
};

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
  std::vector<Place> places;
  std::size_t listed = 0;
  for (const fs::path& dir : staging) {
    places.push_back({&dir, &depot.files, true});
    listed += depot.files.size();
  }
  for (const InstalledBuild& b : scanned) {
    if (b.slug != depot.slug || b.build == depot.build) continue;
    places.push_back({&b.dir, &b.files, false});
    listed += b.files.size();
  }
  Offers offers(std::move(places), listed);
  ReusePlan plan;
  for (const DepotFile& f : depot.files) {
    if (offers.found(f.sha256, cache)) {
      plan.reuse_bytes += f.bytes;
    } else {
      plan.fetch_bytes += f.bytes;
    }
  }
  plan.sources = ReuseSources(offers.sources());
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
  std::vector<ReuseSources::Source> sources;
  for (const DepotFile& f : next.files) {
    auto k = kept.find(f.sha256);
    if (k == kept.end()) {
      plan.fetch_bytes += f.bytes;
      continue;
    }
    plan.reuse_bytes += f.bytes;
    sources.push_back({f.sha256, "", *k->second});
  }
  plan.sources = ReuseSources(sources);
  plan.reused_files = plan.sources.size();
  return plan;
}

ReuseSources::ReuseSources(const std::vector<Source>& sources) {
  // Sorted by the first eight bytes of each hash as a number first, which mostly decides without
  // comparing texts; then by the whole text; then by place, so the first of equal hashes leads.
  struct Key {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(sources.size());
  for (std::uint32_t i = 0; i < sources.size(); ++i) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, sources[i].sha256.data(), std::min<std::size_t>(8, sources[i].sha256.size()));
    std::uint64_t prefix = 0;
    for (unsigned char b : bytes) prefix = prefix << 8 | b;
    keys.push_back({prefix, i});
  }
  std::ranges::sort(keys, [&sources](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (auto order = sources[a.index].sha256 <=> sources[b.index].sha256; order != 0) return order < 0;
    return a.index < b.index;
  });
  auto joined = [](const Source& s) { return s.dir.empty() ? s.path.size() : s.dir.size() + 1 + s.path.size(); };
  std::size_t size = 0;
  for (const Source& s : sources) size += s.sha256.size() + joined(s);
  texts_.reserve(size);  // never grown again, so the views stay put
  entries_.reserve(keys.size());
  auto append = [this](std::string_view text) { texts_.insert(texts_.end(), text.begin(), text.end()); };
  for (const Key& k : keys) {
    const Source& s = sources[k.index];
    if (!entries_.empty() && entries_.back().first == s.sha256) continue;
    const std::size_t at = texts_.size();
    append(s.sha256);
    if (!s.dir.empty()) {
      append(s.dir);
      if (s.dir.back() != '/') texts_.push_back('/');
    }
    append(s.path);
    const char* base = texts_.data() + at;
    entries_.emplace_back(std::string_view(base, s.sha256.size()),
                          std::string_view(base + s.sha256.size(), texts_.size() - at - s.sha256.size()));
  }
}

ReuseSources::ReuseSources(const ReuseSources& other) : texts_(other.texts_), entries_(other.entries_) {
  for (auto& [sha256, path] : entries_) {
    sha256 = std::string_view(texts_.data() + (sha256.data() - other.texts_.data()), sha256.size());
    path = std::string_view(texts_.data() + (path.data() - other.texts_.data()), path.size());
  }
}

ReuseSources& ReuseSources::operator=(const ReuseSources& other) {
  if (this != &other) *this = ReuseSources(other);
  return *this;
}

ReuseSources::const_iterator ReuseSources::find(std::string_view sha256) const {
  auto it = std::ranges::lower_bound(entries_, sha256, {}, [](const value_type& e) { return e.first; });
  return it != entries_.end() && it->first == sha256 ? it : entries_.end();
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
