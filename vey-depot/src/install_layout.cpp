/*
 * Lays out installed games on disk: an install root taken from VEY_GAMES or the data home, a slug
 * directory under it, and a build directory under that. It also makes hidden staging names and
 * recognises them by their shape.
 */
#include "vey/depot/install_layout.h"

#include <algorithm>

#include "vey/core/paths.h"
#include "vey/core/text.h"

namespace vey::depot {
namespace fs = std::filesystem;

fs::path default_install_root(const Environment& env) {
  if (auto games = env.get_non_empty("VEY_GAMES")) return *games;
  return data_home(env) / "vey/games";
}

fs::path slug_dir(const fs::path& install_root, std::string_view slug) {
  return install_root / slug;
}

fs::path build_dir(const fs::path& install_root, std::string_view slug, std::string_view build) {
  return install_root / slug / build;
}

std::string staging_name(std::string_view slug, std::string_view build, std::string_view suffix) {
  std::string name = ".";
  name.append(slug).append("-").append(build).append("-").append(suffix);
  return name;
}

bool is_staging_name(std::string_view name, std::string_view slug, std::string_view build) {
  // "." slug "-" build "-" XXXXXX
  if (name.size() < 1 + slug.size() + 1 + 1 + 1 + kStagingSuffixLength) return false;
  if (name[0] != '.' || name.substr(1, slug.size()) != slug || name[1 + slug.size()] != '-') return false;
  std::string_view suffix = name.substr(name.size() - kStagingSuffixLength);
  if (name[name.size() - kStagingSuffixLength - 1] != '-' || !std::ranges::all_of(suffix, is_ascii_alnum)) return false;
  // The middle starts after "." slug "-" and stops before "-" suffix, so its length is the total
  // minus the slug, the suffix and the three fixed characters.
  std::string_view middle = name.substr(2 + slug.size(), name.size() - kStagingSuffixLength - 3 - slug.size());
  if (middle.empty()) return false;
  // An empty build matches any build name, so a caller can find the staging entries of every build
  // of a slug.
  return build.empty() || middle == build;
}

}  // namespace vey::depot
