/*
 * Builds the `fields` JSON for the desk's edit, post and delegate commands from their flags,
 * reading any named file through a size cap. It also supplies the small text helpers used around
 * an upload: the encoded upload name, a fallback file name and single-quoting for a suggested
 * shell command. Each builder returns a failure with a message instead of a partial object.
 */
#include "dev_fields.h"

#include <charconv>
#include <limits>

#include "vey/core/files.h"
#include "vey/core/text.h"
#include "vey/net/url.h"

namespace vey::launcher::desk {
namespace {

// Nobody names a file of fields or a post's body this large; it bounds what is held in memory.
constexpr std::size_t kTextFileCap = 8 * 1024 * 1024;

Result<std::string> read_text(const std::filesystem::path& file) {
  // The cap is passed to read_file, and a failure is reported with the file's path in front of the
  // error.
  auto text = read_file(file, kTextFileCap);
  if (!text) return fail(path_error(file, text.error()));
  return text;
}

}  // namespace

Result<Json> edit_fields(const std::optional<std::filesystem::path>& from_file, const std::vector<std::string>& sets) {
  Json fields = Json::object();
  if (from_file) {
    auto text = read_text(*from_file);
    if (!text) return fail(text.error());
    auto parsed = parse_json(*text);
    if (!parsed) return fail(path_error(*from_file, parsed.error()));
    if (!parsed->is_object()) return fail(from_file->string() + " is not a JSON object");
    fields = std::move(*parsed);
  }
  for (const std::string& set : sets) {
    // The split is at the first '=', so "note=a=b" gives the key note and the value "a=b".
    const auto eq = set.find('=');
    // The whole argument is shown as a JSON string, so any quotes or control characters in it come
    // out escaped.
    if (eq == std::string::npos) return fail("--set wants k=v, got " + compact_json(Json(set)));
    const std::string key = set.substr(0, eq);
    if (key.empty()) return fail("--set wants a field name before the =");
    const std::string value = set.substr(eq + 1);
    auto parsed = parse_json(value);
    // For example, --set tags='["x"]' stores an array, --set year=3 stores the number 3, and --set
    // name=moss stores the string "moss" because it does not parse as JSON. When a key repeats,
    // the last value is kept.
    fields[key] = parsed ? std::move(*parsed) : Json(value);
  }
  // An empty object read from the file with no --set after it also fails here.
  if (fields.empty()) return fail("nothing to write — use --set field=value (repeatable) or --from file.json");
  return fields;
}

Result<Json> post_fields(const PostOptions& options) {
  // Giving both fails before any file is read.
  if (options.body && options.body_file) return fail("--body and --body-file are two answers to one question");
  std::string body;
  if (options.body_file) {
    auto text = read_text(*options.body_file);
    if (!text) return fail(text.error());
    body = std::move(*text);
  } else if (options.body) {
    body = *options.body;
  } else {
    return fail("what does it say? — --body \"…\" or --body-file notes.md");
  }
  // This is checked after the body, so a run missing both reports the body first.
  if (!options.title) return fail("--title is the headline the store shows");

  Json fields{{"body", body}, {"title", *options.title}};
  if (options.kind) fields["kind"] = *options.kind;
  if (options.art) fields["art"] = *options.art;
  if (options.link) fields["href"] = *options.link;
  return fields;
}

Result<Json> delegate_fields(std::string_view wallet, const std::optional<std::string>& scope,
                             const std::optional<std::string>& days, std::int64_t now) {
  Json fields{{"wallet", wallet}};
  if (scope) {
    Json scopes = Json::array();
    // For example, "post, ,media" gives ["post","media"]. A scope of only commas gives an empty
    // array, which is still sent.
    for (const std::string& piece : split(*scope, ',')) {
      if (auto trimmed = trim(piece); !trimmed.empty()) scopes.push_back(std::string(trimmed));
    }
    fields["scopes"] = std::move(scopes);
  }
  if (days) {
    std::int64_t n = 0;
    const char* first = days->data();
    const char* last = first + days->size();
    auto [end, error] = std::from_chars(first, last, n);
    // A count of days whose seconds do not fit is no number of days either.
    constexpr std::int64_t kMaxDays = std::numeric_limits<std::int32_t>::max();
    // from_chars must consume the whole text, so "3d" and "+3" fail. Negative counts inside the
    // bound are accepted. The bound of 2147483647 days times 86400 stays far inside int64.
    if (error != std::errc() || end != last || n > kMaxDays || n < -kMaxDays) {
      return fail("--days wants a number, got " + *days);
    }
    // For example, now 1000 and --days 2 give until = 1000 + 172800 = 173800.
    fields["until"] = now + n * 86400;
  }
  return fields;
}

std::string encode_upload_name(std::string_view name) {
  return net::percent_encode(name, "-._");
}

std::string upload_name_of(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // A path ending in a separator, such as "shots/", has an empty filename and falls back to "art".
  return name.empty() ? "art" : name;
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote closes the quoted run, adds an escaped quote and reopens the run, so it's becomes
    // 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace vey::launcher::desk
