/*
 * Resolves a relative depot path inside a build directory. The path is validated first, then the
 * directory is turned into its real path. Symbolic links are followed through the deepest part of
 * the joined path that already exists, and any missing components are added back after resolution.
 * The result is rejected when it leaves the real base.
 */
#include "vey/depot/safe_path.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "vey/core/files.h"
#include "vey/depot/depot.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

// This is a byte-prefix test on a component boundary. With base "/a/b", "/a/b/c" and "/a/b" pass,
// but "/a/bc" fails because the next byte is 'c'. A base of "/" contains every absolute path.
bool within(const fs::path& p, const fs::path& base) {
  const std::string& s = p.native();
  const std::string& b = base.native();
  if (s.size() < b.size() || s.compare(0, b.size(), b) != 0) return false;
  return s.size() == b.size() || s[b.size()] == '/' || b == "/";
}

}  // namespace

Result<fs::path> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
  if (!real) return fail(path_error(p, errno));
  return fs::path(real.get());
}

Result<fs::path> resolve_in_real(std::string_view path, const fs::path& base) {
  fs::path existing = base / fs::path(path);
  std::vector<fs::path> missing;
  struct stat st {};
  // Walks up one component at a time until something exists. `lstat` does not follow a final link,
  // so a dangling link stops the walk here and then fails in `real_path`.
  while (::lstat(existing.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(path_error(existing, errno));
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  auto resolved = real_path(existing);
  if (!resolved) return fail(resolved.error());
  fs::path out = std::move(*resolved);
  // The missing names were collected from last to first, so iterating in reverse restores their
  // original order.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  // `base` must already be a real path, as `resolve_inside` supplies it; otherwise the resolved
  // `out` may not share its prefix.
  if (!within(out, base)) return fail("path " + std::string(path) + " resolves outside the build directory");
  return out;
}

Result<fs::path> resolve_inside(std::string_view path, const fs::path& dir) {
  auto valid = validate_depot_path(path);
  if (!valid) return fail(valid.error());
  auto base = real_path(dir);
  if (!base) return fail(base.error());
  return resolve_in_real(path, *base);
}

}  // namespace vey::depot
