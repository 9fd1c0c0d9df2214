/*
 * Turns an installed build's launch record into a LaunchSpec. It requires a receipt, then requires
 * the executable to be a listed depot file that resolves inside the build directory and has an
 * execute bit. It resolves the working directory and fills argument placeholders, adding
 * build_dir. Environment entries must have identifier names and not be denied, and LD_LIBRARY_PATH
 * parts must resolve inside the build.
 */
#include "vey/depot/launch.h"

#include <sys/stat.h>

#include <algorithm>

#include "vey/core/files.h"
#include "vey/core/text.h"
#include "vey/depot/depot.h"
#include "vey/depot/install_layout.h"
#include "vey/depot/safe_path.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

bool is_env_name(std::string_view name) {
  // Names start with a letter or underscore, then letters, digits or underscores follow; "2X" and
  // "A-B" are rejected.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::ranges::all_of(name, [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool is_denied(std::string_view name) {
  return std::ranges::find(kDeniedEnvNames, name) != std::end(kDeniedEnvNames);
}

// Every non-empty part resolved inside the build directory, so a depot can point the loader
// only at its own libraries.
Result<std::string> library_path_inside(std::string_view value, const fs::path& dir) {
  std::string out;
  for (const std::string& part : split(value, ':')) {
    // Empty parts, as in "lib::bin", are dropped instead of resolved.
    if (part.empty()) continue;
    auto resolved = resolve_inside(part, dir);
    // One part that fails to resolve fails the whole variable.
    if (!resolved) return fail(resolved.error());
    if (!out.empty()) out += ':';
    out += resolved->string();
  }
  return out;
}

}  // namespace

Result<LaunchSpec> prepare_launch(const InstalledBuild& build, const PlaceholderValues& values) {
  std::error_code ec;
  fs::path dir = fs::absolute(build.dir, ec);
  // If the path cannot be made absolute, the given path is used as it is.
  if (ec) dir = build.dir;
  dir = dir.lexically_normal();
  // Strips a trailing separator: "/g/x/1/" normalises to an empty filename, and its parent
  // "/g/x/1" is used instead.
  if (dir.has_filename() == false && dir.has_parent_path()) dir = dir.parent_path();

  if (!fs::is_regular_file(dir / kReceiptName, ec)) {
    return fail(dir.string() + ": no install receipt — refusing to launch");
  }

  const LaunchRecord& launch = build.launch;
  // The exec must be a path listed in the build's own files and must also pass
  // validate_depot_path.
  const bool listed = std::ranges::any_of(build.files, [&](const DepotFile& f) { return f.path == launch.exec; });
  if (!validate_depot_path(launch.exec) || !listed) return fail(launch.exec + " is not one of this build's files");

  auto program = resolve_inside(launch.exec, dir);
  if (!program) return fail(program.error());
  struct stat st {};
  if (::stat(program->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(launch.exec + " is missing — verify the install");
  }
  // Any one of the owner, group or other execute bits is enough.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return fail(launch.exec + " is not executable");

  LaunchSpec spec;
  spec.program = *program;
  if (launch.cwd.empty() || launch.cwd == ".") {
    spec.cwd = dir;
  } else {
    auto cwd = resolve_inside(launch.cwd, dir);
    if (!cwd) return fail(cwd.error());
    spec.cwd = *cwd;
  }

  PlaceholderValues filled = values;
  // build_dir is set after copying, so it overrides any caller value of the same name.
  filled["build_dir"] = dir.string();
  auto args = expand_placeholders(launch.args, filled);
  if (!args) return fail(args.error());
  spec.args = std::move(*args);

  // The first bad entry fails the whole launch.
  for (const auto& [name, value] : launch.env) {
    if (!is_env_name(name)) return fail("bad environment variable name " + name);
    if (is_denied(name)) return fail("a depot may not set " + name);
    if (name == "LD_LIBRARY_PATH") {
      auto inside = library_path_inside(value, dir);
      if (!inside) return fail(inside.error());
      spec.env[name] = std::move(*inside);
    } else {
      spec.env[name] = value;
    }
  }
  return spec;
}

}  // namespace vey::depot
