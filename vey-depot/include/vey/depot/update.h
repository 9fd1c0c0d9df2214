#pragma once
// What is installed against what is published: the state of a title, which files can be copied
// from builds already on disk instead of downloaded, and the words for both.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/depot/depot.h"
#include "vey/depot/manifest.h"
#include "vey/depot/receipt.h"
#include "vey/depot/stat_cache.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

// Files on disk a plan copies from, by content: one for each hash, sorted by hash. Every text
// lies in one block, since a plan for a large build holds 200,000 of them.
class ReuseSources {
 public:
  using value_type = std::pair<std::string_view, std::string_view>;  // sha256, a file that holds it
  using const_iterator = std::vector<value_type>::const_iterator;
  // A file given to the constructor: its path is `dir` and `path` joined by "/" (`path` alone
  // when `dir` is empty).
  struct Source {
    std::string_view sha256, dir, path;
  };

  ReuseSources() = default;
  // In any order; of sources with one hash the first is kept. The texts are copied.
  explicit ReuseSources(const std::vector<Source>& sources);
  ReuseSources(const ReuseSources& other);
  ReuseSources& operator=(const ReuseSources& other);
  // A moved block stays where it is, and so do the texts.
  ReuseSources(ReuseSources&&) noexcept = default;
  ReuseSources& operator=(ReuseSources&&) noexcept = default;

  const_iterator find(std::string_view sha256) const;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<char> texts_;
  std::vector<value_type> entries_;  // views into texts_
};

struct ReusePlan {
  ReuseSources sources;
  std::uint64_t fetch_bytes = 0;
  std::uint64_t reuse_bytes = 0;
  std::uint64_t reused_files = 0;  // entries in sources
};

// What a check found: one state, each holding only what it knows.
struct UpdateCheck {
  struct NotInstalled {
    bool published = false;  // whether a native build is published for this machine
  };
  struct Current {
    std::string build;
    std::string depot_digest;
  };
  struct Stale {
    std::string from, to, from_digest, to_digest;
    std::uint64_t fetch_bytes = 0, reuse_bytes = 0, reused_files = 0;
  };
  struct Unpublished {};
  struct Unknown {
    std::string reason;
  };
  using State = std::variant<NotInstalled, Current, Stale, Unpublished, Unknown>;

  State state = Unknown{};
  std::optional<Depot> depot;                // the published depot, root already replaced if it was retired
  std::optional<std::string> replaced_root;  // the retired root it named, when replaced
  // The plan behind a stale or not-installed state, so an install that follows need not hash
  // every candidate a second time.
  std::optional<ReusePlan> plan;

  template <class S>
  bool is() const {
    return std::holds_alternative<S>(state);
  }
  template <class S>
  const S* as() const {
    return std::get_if<S>(&state);
  }
  // The reason of an unknown state, else empty.
  std::string reason() const;
};

// The depot hosts that no longer serve files, as built into this program.
std::vector<std::string> retired_depot_hosts();

// Compares the installed builds of the manifest's slug with the published native build for
// `platform`. Never fails: a depot that cannot be read is the unknown state with its reason.
// `cache`, when given, spares reading candidates it knows (see plan_reuse).
UpdateCheck check_update(const Manifest& manifest, std::string_view platform, const std::filesystem::path& install_root,
                         bool allow_insecure, net::OriginClient& client,
                         const std::vector<std::string>& retired_hosts = retired_depot_hosts(),
                         StatCache* cache = nullptr);

// Files of `depot` whose content already lies on disk: in another installed build of its slug,
// or in a staging directory of the same build that a killed install left (those come first).
// A candidate whose stat data `cache` knows is trusted without reading it, and so is a file of an
// installed build that has not changed since its receipt was written (same size, change time no
// later than the receipt); every other one is hashed now (and the cache learns the hash). The
// install hashes whatever it copies, and downloads a file whose copy does not match.
ReusePlan plan_reuse(const Depot& depot, const std::filesystem::path& install_root, StatCache* cache = nullptr);
ReusePlan plan_reuse(const Depot& depot, const std::vector<InstalledBuild>& scanned, StatCache* cache = nullptr,
                     const std::vector<std::filesystem::path>& staging = {});

// What a player who has `installed` on disk fetches and keeps to install `next`, by the rules of
// plan_reuse and supposing every file of the installed build is intact: content of another build
// of the same slug is kept, everything else fetched. Sources name paths inside that build.
ReusePlan plan_against(const Depot& next, const Depot& installed);

// "{fetch} to fetch[, {reuse} reused from builds already on disk ({n} files)]".
std::string fetch_summary(const ReusePlan& plan);
std::string fetch_summary(std::uint64_t fetch_bytes, std::uint64_t reuse_bytes, std::uint64_t reused_files);
// The words after "{name} — " for each state.
std::string state_text(const UpdateCheck& check);
// The --json object for a state, members in byte order.
Json state_json(const UpdateCheck& check);

}  // namespace vey::depot
