/*
 * Parses a published depot document into a Depot and holds the rules for depot paths and launch
 * placeholders. DepotFiles collects file entries one at a time, either from a parsed tree or from
 * entries a reader lists. It keeps the parsed files, the first error and a hash of each
 * case-folded path. finish then checks version and root, reports the earliest repeated path or bad
 * entry, and parses the launch command against the gathered files. parse_depot drives DepotFiles
 * over a parsed tree and adds the document's digest.
 */
#include "vey/depot/depot.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "vey/core/json_listed.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/depot/depot_digest.h"
#include "vey/net/url.h"

namespace vey::depot {
namespace {

// This text is used only in the unknown-placeholder message; expansion itself consults
// kPlaceholderNames.
constexpr std::string_view kFills = "{server}, {wallet}, {build_dir}, {host}, {servers}";

// Lower case over all of Unicode, so that paths which a case-insensitive file system would store
// as one file collide here too, not only ASCII ones. Into `out`, whose storage is reused.
void fold_case(std::string_view path, std::string& out) {
  out.clear();
  // Pure ASCII takes a fast path that folds only A-Z.
  if (std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.resize(path.size());
    std::ranges::transform(path, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return;
  }
  // The locale is made once per process. When it cannot be made, or the path is not valid UTF-8,
  // folding falls back to ASCII only.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  auto points = decode_utf8(path);
  if (!points || utf8 == locale_t{}) {
    out = to_lower_ascii(path);
    return;
  }
  for (char32_t c : *points) {
    vey::append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)));
  }
}

std::string fold_case(std::string_view path) {
  std::string out;
  fold_case(path, out);
  return out;
}

// The members of a file entry, read from a parsed tree or from an entry a reader lists, with the
// typed reads of json_text.h: a member of another type counts as absent.
struct TreeEntry {
  const Json& entry;
  bool is_object() const { return entry.is_object(); }
  std::optional<std::string_view> text(std::string_view name) const {
    const Json* m = member(entry, name);
    if (m == nullptr || !m->is_string()) return std::nullopt;
    return std::string_view(m->get_ref<const std::string&>());
  }
  std::optional<std::uint64_t> size(std::string_view name) const {
    const Json* m = member(entry, name);
    return m == nullptr ? std::nullopt : as_uint64(*m);
  }
  // How a rejected size is shown: integers as written, anything else as None.
  std::string size_text(std::string_view name) const {
    const Json* value = member(entry, name);
    // A negative integer, which size() rejects, is shown as written, so the error reads "bad size
    // -5".
    if (value != nullptr && value->is_number_integer()) return value->dump();
    if (auto digits = value != nullptr ? big_integer_text(*value) : std::nullopt) return std::string(*digits);
    return "None";
  }
  std::optional<bool> flag(std::string_view name) const { return bool_member(entry, name); }
};

// The same reads over a listed entry, so parse_file_entry applies one set of rules to both
// sources.
struct ListedEntry {
  const ListEntry& entry;
  bool is_object() const { return entry.is_object(); }
  std::optional<std::string_view> text(std::string_view name) const {
    const ListValue* m = entry.find(name);
    return m == nullptr ? std::nullopt : m->as_string();
  }
  std::optional<std::uint64_t> size(std::string_view name) const {
    const ListValue* m = entry.find(name);
    return m == nullptr ? std::nullopt : m->as_uint64();
  }
  std::string size_text(std::string_view name) const {
    const ListValue* m = entry.find(name);
    return m == nullptr ? "None" : m->integer_text().value_or("None");
  }
  std::optional<bool> flag(std::string_view name) const {
    const ListValue* m = entry.find(name);
    return m == nullptr ? std::nullopt : m->as_bool();
  }
};

// A non-negative integer, whether the JSON value holds it signed (as values built in code do) or
// unsigned (as parsed text does).
std::optional<std::uint64_t> non_negative(const Json* value) {
  return value == nullptr ? std::nullopt : as_uint64(*value);
}

bool is_hex64(std::string_view s) {
  return s.size() == 64 &&
         std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_placeholder_name(std::string_view name) {
  // Only names of lower-case letters and "_" count as placeholders. Any other braced text, such as
  // {} or {Port}, is left as written.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::string placeholder_hint(std::string_view unknown) {
  auto without_s = [](std::string_view s) { return s.ends_with('s') ? s.substr(0, s.size() - 1) : s; };
  // Catches a near miss by a trailing "s" either way. An unknown {widgets} matches a known widget,
  // and an unknown {widget} matches a known widgets. The first match in kPlaceholderNames order
  // wins.
  for (std::string_view known : kPlaceholderNames) {
    if ((known.ends_with('s') && unknown == without_s(known)) ||
        (unknown.ends_with('s') && known == without_s(unknown))) {
      return " — probably " + std::string(known) + ", and the fix belongs in the depot";
    }
  }
  return "";
}

// Which rule of depot paths a path breaks first.
enum class PathFault { none, bad, nul_or_backslash, not_relative, absolute, escapes };

// Rules are tried in a fixed order, and the first one broken is the one reported. "a//b" passes
// the slash checks and fails as escaping on its empty part.
PathFault path_fault(std::string_view path) {
  if (path.empty() || path.size() > kMaxDepotPathBytes) return PathFault::bad;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return PathFault::nul_or_backslash;
  }
  if (path.front() == '/' || path.back() == '/') return PathFault::not_relative;
  // Any character followed by ":" counts as a drive prefix, so "a:b" is refused too.
  if (path.size() >= 2 && path[1] == ':') return PathFault::absolute;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty part, "." or ".." is refused anywhere, not only where it would climb above the
    // build directory.
    if (part.empty() || part == "." || part == "..") return PathFault::escapes;
    if (end == std::string_view::npos) return PathFault::none;
    start = end + 1;
  }
}

std::string path_fault_text(PathFault fault, std::string_view path) {
  const std::string text(path);
  switch (fault) {
    case PathFault::none:
      break;
    case PathFault::bad:
      return "bad depot path: " + text;
    case PathFault::nul_or_backslash:
      return "bad depot path (NUL or backslash): " + text;
    case PathFault::not_relative:
      return "depot paths must be relative files: " + text;
    case PathFault::absolute:
      return "depot path looks absolute: " + text;
    case PathFault::escapes:
      return "depot path escapes the build directory: " + text;
  }
  return "";
}

// The file an entry describes, or the error of the first rule it breaks; a path repeated in
// another case is not looked for here.
template <class Entry>
Result<DepotFile> parse_file_entry(const Entry& entry) {
  if (!entry.is_object()) return fail("a depot file entry is not an object");
  DepotFile file;
  // A missing or non-string path becomes empty and fails as a bad path.
  const std::string_view path = entry.text("path").value_or("");
  if (auto fault = path_fault(path); fault != PathFault::none) return fail(path_fault_text(fault, path));
  file.path.assign(path);

  // As published, a hash is 64 lower-case hex digits already; anything else is normalised first.
  const std::string_view given = entry.text("sha256").value_or("");
  if (is_hex64(given)) {
    file.sha256.assign(given);
  } else {
    // Upper case and a "0x" prefix are normalised, so a 66-character "0xAB…" is stored as 64
    // lower-case digits. A missing hash is empty and fails.
    std::string sha = to_lower_ascii(given);
    if (sha.starts_with("0x")) sha.erase(0, 2);
    if (!is_hex64(sha)) return fail(file.path + ": sha256 is not 32 hex bytes");
    file.sha256 = std::move(sha);
  }

  auto size = entry.size("bytes");
  // A missing or non-integer size is shown as None.
  if (!size || *size > kMaxFileBytes) return fail(file.path + ": bad size " + entry.size_text("bytes"));
  file.bytes = *size;
  // A missing or non-boolean flag means not executable.
  file.executable = entry.flag("executable").value_or(false);
  return file;
}

Status parse_launch(const Json& doc, Depot& depot) {
  const Json* launch = member(doc, "launch");
  auto exec = launch != nullptr ? string_member(*launch, "exec") : std::nullopt;
  if (!launch || !launch->is_object() || !exec || exec->empty()) {
    return fail("depot declares no launch command");
  }
  auto valid = validate_depot_path(*exec);
  if (!valid) return fail(valid.error());
  // The match is exact, case included, against files already moved into depot.files.
  bool listed = std::ranges::any_of(depot.files, [&](const DepotFile& f) { return f.path == *exec; });
  if (!listed) return fail("launch exec " + *exec + " is not one of the depot's files");
  depot.launch.exec = std::move(*exec);

  if (const Json* args = member(*launch, "args")) {
    if (!args->is_array() || !std::ranges::all_of(*args, [](const Json& a) { return a.is_string(); })) {
      return fail("launch args must be a list of strings");
    }
    for (const Json& a : *args) depot.launch.args.push_back(a.get<std::string>());
    // Expanding with no values only rejects unknown placeholders; the result is dropped, and the
    // args are stored unexpanded.
    if (auto checked = expand_placeholders(depot.launch.args, {}); !checked) return fail(checked.error());
  }
  if (const Json* env = member(*launch, "env")) {
    if (!env->is_object() || !std::ranges::all_of(*env, [](const Json& v) { return v.is_string(); })) {
      return fail("launch env must be a string→string map");
    }
    for (const auto& [key, value] : env->items()) depot.launch.env[key] = value.get<std::string>();
  }
  std::string cwd = string_member(*launch, "cwd").value_or(".");
  // An empty or "." cwd leaves launch.cwd as Depot sets it. Any other value must be a valid depot
  // path.
  if (!cwd.empty() && cwd != ".") {
    auto valid_cwd = validate_depot_path(cwd);
    if (!valid_cwd) return fail(valid_cwd.error());
    depot.launch.cwd = std::move(cwd);
  }
  return {};
}

}  // namespace

Result<std::string> validate_depot_path(std::string_view path) {
  if (auto fault = path_fault(path); fault != PathFault::none) return fail(path_fault_text(fault, path));
  return std::string(path);
}

bool is_valid_depot_path(std::string_view path) {
  return path_fault(path) == PathFault::none;
}

Result<std::string> build_location(std::string_view slug, std::string_view build) {
  // Slug "a/b" with build "c" gives "a/b/c", which passes validation and is refused only below. An
  // empty slug or build fails here as not relative.
  std::string name = std::string(slug) + "/" + std::string(build);
  if (auto valid = validate_depot_path(name); !valid) return fail(valid.error());
  // A slug or build with "/" inside would install below where the scan looks, and so out of
  // sight of every command.
  if (slug.find('/') != std::string_view::npos || build.find('/') != std::string_view::npos) {
    return fail("bad depot path: " + name);
  }
  return name;
}

Result<std::vector<std::string>> expand_placeholders(const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& values) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::string& arg : args) {
    std::string done;
    std::size_t at = 0;
    // Text is copied through up to each "{". A "{" with no later "}" is kept, and scanning resumes
    // just after it.
    while (at < arg.size()) {
      std::size_t open = arg.find('{', at);
      if (open == std::string::npos) {
        done.append(arg, at);
        break;
      }
      done.append(arg, at, open - at);
      std::size_t close = arg.find('}', open + 1);
      if (close == std::string::npos) {
        done += '{';
        at = open + 1;
        continue;
      }
      std::string_view name(arg.data() + open + 1, close - open - 1);
      if (!is_placeholder_name(name)) {
        // Braces do not nest. In "{{server}}" the name read is "{server", so the whole argument
        // stays as written.
        done.append(arg, open, close - open + 1);
      } else if (std::ranges::find(kPlaceholderNames, name) != std::end(kPlaceholderNames)) {
        auto value = values.find(std::string(name));
        // A known name given no value expands to nothing. Values go in as they are and are not
        // scanned again, so "--join={server}" with server "h:1" becomes "--join=h:1".
        if (value != values.end()) done += value->second;
      } else {
        return fail("launch arg uses unknown placeholder {" + std::string(name) + "}; this launcher fills " +
                    std::string(kFills) + placeholder_hint(name));
      }
      at = close + 1;
    }
    out.push_back(std::move(done));
  }
  return out;
}

void DepotFiles::begin(bool is_array) {
  // present_ records that a files member was seen at all. Only capacity_ survives from an earlier
  // reserve.
  present_ = true;
  is_array_ = is_array;
  count_ = 0;
  error_.reset();
  files_.clear();
  total_bytes_ = 0;
  folded_.clear();
  files_.reserve(capacity_);
  folded_.reserve(capacity_);
}

void DepotFiles::reserve(std::size_t entries) {
  // Capped at kMaxDepotFiles, so a huge declared count cannot force a huge allocation.
  capacity_ = std::min(entries, kMaxDepotFiles);
  files_.reserve(capacity_);
  folded_.reserve(capacity_);
}

template <class Entry>
void DepotFiles::add_entry(const Entry& entry) {
  // The count grows for every entry, so finish can report the true count past the cap.
  ++count_;
  // Past the first bad entry, or past the cap (which is the error then), entries are only counted.
  if (error_ || count_ > kMaxDepotFiles) return;
  auto file = parse_file_entry(entry);
  if (!file) {
    error_ = std::move(file.error());
    return;
  }
  // folded_[i] is the hash of files_[i]'s folded path. The reused buffer spares an allocation per
  // entry.
  fold_case(file->path, fold_buffer_);
  folded_.push_back(std::hash<std::string_view>()(fold_buffer_));
  total_bytes_ += file->bytes;
  files_.push_back(std::move(*file));
}

void DepotFiles::add(const Json& entry) {
  add_entry(TreeEntry{entry});
}

void DepotFiles::add(const ListEntry& entry) {
  add_entry(ListedEntry{entry});
}

std::optional<std::size_t> DepotFiles::first_repeat() const {
  // Sorting (hash, index) pairs groups candidate repeats, and folded paths are compared only
  // within runs of equal hashes, so a hash collision alone is never a repeat. The answer is the
  // lowest index among all repeats: for "A.txt", "b", "a.txt" it is 2, and the error names a.txt.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  order.reserve(folded_.size());
  for (std::size_t i = 0; i < folded_.size(); ++i) order.emplace_back(folded_[i], static_cast<std::uint32_t>(i));
  std::ranges::sort(order);
  std::optional<std::size_t> first;
  for (std::size_t run = 0; run < order.size();) {
    std::size_t end = run + 1;
    while (end < order.size() && order[end].first == order[run].first) ++end;
    // Equal hashes: the folded paths themselves decide. Of the entries sharing one, all but the
    // first in list order repeat it.
    if (end - run > 1) {
      std::vector<std::pair<std::string, std::uint32_t>> paths;
      for (std::size_t i = run; i < end; ++i)
        paths.emplace_back(fold_case(files_[order[i].second].path), order[i].second);
      // Sorting by (path, index) puts each path's first entry before its copies, so every later
      // member of an equal run is a repeat with a higher index.
      std::ranges::sort(paths);
      for (std::size_t i = 1; i < paths.size(); ++i) {
        if (paths[i].first != paths[i - 1].first) continue;
        if (!first || paths[i].second < *first) first = paths[i].second;
      }
    }
    run = end;
  }
  return first;
}

// Consumes the collected files, so it can be called once, on an rvalue.
Result<Depot> DepotFiles::finish(const Json& doc, bool allow_insecure) && {
  if (!doc.is_object()) return fail("depot is not an object");
  // Only an integer version is checked, and a negative one fails because non_negative gives none.
  // A missing or non-integer version passes.
  if (const Json* v = member(doc, "depot_version"); v && v->is_number_integer()) {
    if (non_negative(v) != 1u) {
      return fail("depot_version " + v->dump() + " — this launcher speaks 1");
    }
  }
  Depot depot;
  depot.root = string_member(doc, "root").value_or("");
  const std::string scheme = net::split_url(depot.root).scheme;
  bool scheme_ok = scheme == "https" || (allow_insecure && (scheme == "http" || scheme == "file"));
  // A missing or empty root has no scheme and is reported as "nothing".
  if (!scheme_ok) return fail("depot root must be https, got " + (scheme.empty() ? "nothing" : scheme));

  if (!present_ || !is_array_ || count_ == 0) return fail("depot lists no files");
  // The cap error comes before any entry's error, since entries past the cap were never parsed.
  if (count_ > kMaxDepotFiles) {
    return fail("depot lists " + std::to_string(count_) + " files (cap " + std::to_string(kMaxDepotFiles) + ")");
  }
  // A repeated path is an entry's error too, and so counts when it comes before the other one.
  if (auto repeat = first_repeat()) return fail("depot lists " + files_[*repeat].path + " twice");
  if (error_) return fail(*error_);
  folded_ = {};
  // Files move into the depot first because parse_launch looks the exec up among them.
  depot.files = std::move(files_);
  depot.total_bytes = total_bytes_;
  if (auto launch = parse_launch(doc, depot); !launch) return fail(launch.error());

  depot.slug = string_member(doc, "slug").value_or("");
  depot.build = string_member(doc, "build").value_or("0");
  depot.platform = string_member(doc, "platform").value_or("any");
  // A notary that is not an object is dropped.
  if (const Json* notary = member(doc, "notary"); notary && notary->is_object()) depot.notary = *notary;
  return depot;
}

Result<Depot> parse_depot(const Json& doc, bool allow_insecure) {
  DepotFiles files;
  // Without a files member begin is never called, and finish fails with "depot lists no files". A
  // non-array member is marked as such and not iterated.
  if (const Json* list = member(doc, "files")) {
    files.begin(list->is_array());
    if (list->is_array()) {
      files.reserve(list->size());
      for (const Json& entry : *list) files.add(entry);
    }
  }
  auto depot = std::move(files).finish(doc, allow_insecure);
  // The digest covers the whole document and is taken only for a depot that parsed.
  if (depot) depot->digest = depot_digest(doc);
  return depot;
}

}  // namespace vey::depot
