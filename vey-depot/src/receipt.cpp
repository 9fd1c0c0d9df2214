#include "vey/depot/receipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vey/core/files.h"
#include "vey/core/json_events.h"
#include "vey/core/json_listed.h"
#include "vey/core/json_plain.h"
#include "vey/depot/depot.h"
#include "vey/depot/install_layout.h"

namespace vey::depot {
namespace fs = std::filesystem;

namespace {

Json file_entry(const DepotFile& f) {
  return {{"bytes", f.bytes}, {"executable", f.executable}, {"path", f.path}, {"sha256", f.sha256}};
}

// The receipt without its files, whose list write_receipt writes one entry at a time.
Json receipt_document(const Depot& depot, std::string_view root, std::string_view depot_digest) {
  Json files = Json::array();
  Json env = Json::object();
  for (const auto& [key, value] : depot.launch.env) env[key] = value;
  return {
      {"build", depot.build},
      {"depot_digest", depot_digest},
      {"files", std::move(files)},
      {"launch",
       {{"args", depot.launch.args}, {"cwd", depot.launch.cwd}, {"env", std::move(env)}, {"exec", depot.launch.exec}}},
      // The receipt is ordinary JSON: an integer too long for 64 bits is written as the float
      // any JSON reader would make of it.
      {"notary", depot.notary ? big_integers_as_floats(*depot.notary) : Json(nullptr)},
      {"platform", depot.platform},
      {"root", root},
      {"slug", depot.slug},
      {"total_bytes", depot.total_bytes},
  };
}

std::string text_or(const Json& object, std::string_view name, std::string fallback) {
  return string_member(object, name).value_or(std::move(fallback));
}

std::uint64_t unsigned_or_zero(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr || !v->is_number_integer()) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  return v->get<std::int64_t>() < 0 ? 0 : static_cast<std::uint64_t>(v->get<std::int64_t>());
}

// Entries of `dir` that are directories (symbolic links followed), sorted by name in byte order.
std::vector<fs::path> sorted_subdirectories(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) out.push_back(it->path());
  }
  std::ranges::sort(out,
                    [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

}  // namespace

Status write_receipt(const Depot& depot, std::string_view root, std::string_view depot_digest, const fs::path& dir) {
  // The text is what pretty_json makes of the whole document, but the list of files (the bulk of
  // a large build) is printed entry by entry, never held in memory as a document or a text.
  const std::string outline = pretty_json(receipt_document(depot, root, depot_digest)) + "\n";
  constexpr std::string_view kEmptyFiles = "\n  \"files\": []";
  const std::size_t at = outline.find(kEmptyFiles);
  if (at == std::string::npos) return fail("the receipt has no list of files");
  const std::size_t list_at = at + kEmptyFiles.size() - 1;  // the "]"
  const fs::path path = dir / kReceiptName;
  // The receipt is written inside a staging directory that no one else sees; the install makes
  // the whole directory durable before it moves it into place.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return fail(path_error(path, errno));
  constexpr std::size_t kFlushAt = 64 * 1024;
  std::string buffer(std::string_view(outline).substr(0, list_at));
  Status written;
  for (std::size_t i = 0; i < depot.files.size() && written; ++i) {
    buffer += i == 0 ? "\n    " : ",\n    ";
    for (char c : pretty_json(file_entry(depot.files[i]))) {
      buffer += c;
      if (c == '\n') buffer += "    ";
    }
    if (buffer.size() >= kFlushAt) {
      written = write_all(fd.get(), buffer);
      buffer.clear();
    }
  }
  if (!depot.files.empty()) buffer += "\n  ";
  buffer.append(outline, list_at, std::string::npos);
  if (written) written = write_all(fd.get(), buffer);
  if (auto closed = fd.close(); !closed && written) written = closed;
  if (!written) return fail(path_error(path, written.error()));
  return {};
}

Result<Json> read_receipt(const fs::path& build_dir) {
  const fs::path path = build_dir / kReceiptName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return fail("no install receipt — not installed by this launcher");
  }
  auto text = read_file(path);
  if (!text) return fail("unreadable receipt: " + text.error());
  auto json = parse_json(*text);
  if (!json) return fail("unreadable receipt: " + json.error());
  return json;
}

std::optional<InstalledBuild> installed_build_from(const Json& receipt, const fs::path& dir) {
  if (!receipt.is_object()) return std::nullopt;
  auto slug = string_member(receipt, "slug");
  auto build = string_member(receipt, "build");
  if (!slug || !build) return std::nullopt;

  InstalledBuild b;
  b.slug = std::move(*slug);
  b.build = std::move(*build);
  b.platform = text_or(receipt, "platform", "any");
  b.depot_digest = text_or(receipt, "depot_digest", "");
  b.root = text_or(receipt, "root", "");
  b.total_bytes = unsigned_or_zero(receipt, "total_bytes");
  b.dir = dir;
  if (const Json* files = member(receipt, "files"); files && files->is_array()) {
    b.files.reserve(files->size());
    for (const Json& f : *files) {
      if (!f.is_object()) continue;
      b.files.push_back({text_or(f, "path", ""), text_or(f, "sha256", ""), unsigned_or_zero(f, "bytes"),
                         bool_member(f, "executable").value_or(false)});
    }
  }
  if (const Json* launch = member(receipt, "launch"); launch && launch->is_object()) {
    b.launch.exec = text_or(*launch, "exec", "");
    if (std::string cwd = text_or(*launch, "cwd", "."); !cwd.empty()) b.launch.cwd = std::move(cwd);
    if (const Json* args = member(*launch, "args"); args && args->is_array()) {
      for (const Json& a : *args) {
        if (a.is_string()) b.launch.args.push_back(a.get<std::string>());
      }
    }
    if (const Json* env = member(*launch, "env"); env && env->is_object()) {
      for (const auto& [key, value] : env->items()) {
        b.launch.env[key] = value.is_string() ? value.get<std::string>() : "";
      }
    }
  }
  return b;
}

std::optional<InstalledBuild> read_installed_build(const fs::path& build_dir) {
  auto text = read_file(build_dir / kReceiptName);
  if (!text) return std::nullopt;
  // A large build's receipt lists 200,000 files: each entry becomes its record as it is read. The
  // quick reader goes first; whatever it leaves, the JSON library reads again from the start.
  for (bool quick : {true, false}) {
    std::vector<DepotFile> files;
    // Room for as many entries as the text can hold (each takes more than 64 bytes), taken from
    // the system only as it is used.
    const std::size_t room = std::min(text->size() / 64 + 1, kMaxDepotFiles);
    auto begin = [&files, room](bool) {
      files.clear();
      files.reserve(room);
    };
    auto entry = [&files](const ListEntry& f) {
      if (!f.is_object()) return;
      auto text_of = [&f](std::string_view name) {
        const ListValue* v = f.find(name);
        return std::string(v != nullptr ? v->as_string().value_or("") : "");
      };
      const ListValue* bytes = f.find("bytes");
      const ListValue* executable = f.find("executable");
      files.push_back({text_of("path"), text_of("sha256"), bytes != nullptr ? bytes->as_uint64().value_or(0) : 0,
                       executable != nullptr && executable->as_bool().value_or(false)});
    };
    ListedDocument receipt("files", {begin, entry});
    if (quick ? !read_plain_json(*text, receipt) : !parse_json_events(*text, receipt)) {
      if (quick) continue;
      return std::nullopt;
    }
    text = {};
    auto b = installed_build_from(receipt.rest(), build_dir);
    if (b) b->files = std::move(files);
    return b;
  }
  return std::nullopt;
}

std::vector<InstalledBuild> scan_installs(const fs::path& install_root) {
  std::vector<InstalledBuild> out;
  for (const fs::path& slug_dir : sorted_subdirectories(install_root)) {
    for (const fs::path& build_dir : sorted_subdirectories(slug_dir)) {
      if (is_staging_name(build_dir.filename().native(), slug_dir.filename().native())) continue;
      if (auto build = read_installed_build(build_dir)) out.push_back(std::move(*build));
    }
  }
  return out;
}

std::optional<InstalledBuild> newest_build(const std::vector<InstalledBuild>& scanned, std::string_view slug) {
  const InstalledBuild* best = nullptr;
  // A directory whose time cannot be read counts as the earliest of all.
  std::pair<bool, std::pair<long long, long long>> best_time{};
  for (const InstalledBuild& b : scanned) {
    if (b.slug != slug) continue;
    struct stat st {};
    std::pair<bool, std::pair<long long, long long>> t{};
    if (::stat(b.dir.c_str(), &st) == 0) {
      t = {true, {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)}};
    }
    if (best == nullptr || t >= best_time) {
      best = &b;
      best_time = t;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace vey::depot
