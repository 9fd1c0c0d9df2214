/*
 * Prepares a build folder for its depot document. list_build records every regular file's relative
 * path, size and executable bit, sorted by path. choose_exec picks the one executable when --exec
 * names none. depot_document builds the JSON document from the request, the files and their
 * hashes. check_as_install runs that document through the depot parser before hashing, so a folder
 * an install would refuse fails early.
 */
#include "pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "vey/core/files.h"
#include "vey/core/unicode.h"

namespace vey::pack {
namespace fs = std::filesystem;

namespace {

// A hash that passes the depot's sha256 rule, for checking a folder before it is hashed.
constexpr std::string_view kUnhashed = "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace

Result<std::vector<FoundFile>> list_build(const fs::path& dir) {
  struct stat top {};
  // stat follows a link, so the folder itself may be reached through one; links inside it are
  // refused below.
  if (::stat(dir.c_str(), &top) != 0) return fail(path_error(dir, errno));
  if (!S_ISDIR(top.st_mode)) return fail(dir.string() + " is not a folder");

  std::vector<FoundFile> found;
  std::error_code ec;
  // Errors land in ec instead of throwing. The loop stops at the first one, and the check after it
  // reports where.
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    // A path relative to the folder, with '/' separators.
    const std::string rel = p.lexically_relative(dir).generic_string();
    // Names are bytes on this system but text in a depot.
    if (!is_valid_utf8(rel)) return fail(valid_utf8_or_replaced(rel) + ": the name is not UTF-8 text");
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return fail(path_error(p, errno));
    // Folders add no entry; the iterator descends into them.
    if (S_ISDIR(st.st_mode)) continue;
    if (S_ISLNK(st.st_mode)) {
      return fail(rel + " is a symbolic link — a depot lists regular files only, so pack what it points to");
    }
    if (!S_ISREG(st.st_mode)) return fail(rel + " is not a regular file");
    // Any of the three execute bits makes a file executable.
    found.push_back({rel, static_cast<std::uint64_t>(st.st_size), (st.st_mode & 0111) != 0});
  }
  if (ec) return fail(path_error(it == fs::recursive_directory_iterator() ? dir : it->path(), ec.message()));
  // Sorting by path makes the listing independent of the order the directory gives.
  std::ranges::sort(found, {}, &FoundFile::path);
  return found;
}

Result<std::string> choose_exec(const std::vector<FoundFile>& files) {
  std::vector<std::string> executables;
  for (const FoundFile& f : files) {
    if (f.executable) executables.push_back(f.path);
  }
  if (executables.size() == 1) return executables.front();
  if (executables.empty())
    return fail("no file in the folder is executable: name the one that starts the game with --exec");
  std::string list;
  // At most five names are listed, with "…" after them when there are more; seven executables give
  // five names and "…".
  for (std::size_t i = 0; i < executables.size() && i < 5; ++i) list += (i == 0 ? "" : ", ") + executables[i];
  if (executables.size() > 5) list += ", …";
  return fail("the folder has " + std::to_string(executables.size()) + " executable files (" + list +
              "): name the one that starts the game with --exec");
}

Json depot_document(const PackRequest& request, const std::vector<FoundFile>& files,
                    const std::vector<std::string>& sha256) {
  Json list = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    list.push_back({{"bytes", files[i].bytes},
                    {"executable", files[i].executable},
                    {"path", files[i].path},
                    {"sha256", i < sha256.size() ? sha256[i] : std::string(kUnhashed)}});
  }
  Json launch = {{"exec", request.launch.exec}};
  if (!request.launch.args.empty()) launch["args"] = request.launch.args;
  if (!request.launch.env.empty()) launch["env"] = request.launch.env;
  // args, env and cwd are written only when set, and a cwd of "." is left out too.
  if (!request.launch.cwd.empty() && request.launch.cwd != ".") launch["cwd"] = request.launch.cwd;
  return {{"build", request.build}, {"depot_version", 1},   {"files", std::move(list)},
          {"launch", launch},       {"root", request.root}, {"slug", request.slug}};
}

Status check_as_install(const PackRequest& request, const std::vector<FoundFile>& files) {
  // The parser judges the document as an install would. The location check then refuses a slug or
  // build the install could not place, both before anything is hashed.
  auto depot = depot::parse_depot(depot_document(request, files, {}), true);
  if (!depot) return fail(depot.error());
  if (auto where = depot::build_location(request.slug, request.build); !where) return fail(where.error());
  return {};
}

}  // namespace vey::pack
