/*
 * Turns desk replies into terminal text. Each string taken from a reply passes through
 * sanitize_line, while text about to be signed goes whole through visible_text. A missing or
 * wrongly typed member gets a fallback word instead of failing the view. Column layouts use
 * pad_right. The private helpers read one string member, cut text at a character count and join a
 * JSON array of strings.
 */
#include "dev_views.h"

#include "dev_fields.h"
#include "vey/core/terminal_text.h"
#include "vey/core/unicode.h"
#include "vey/core/visible_text.h"

namespace vey::launcher::desk {
namespace {

std::string text_of(const Json& object, std::string_view name, std::string_view absent) {
  // absent is used whenever string_member yields nothing for the name.
  return string_member(object, name).value_or(std::string(absent));
}

// The first `n` characters, without an ellipsis.
std::string first_chars(std::string_view text, std::size_t n) {
  // The cut falls at the byte offset that utf8_offset_of_char gives for character n, so an n of 10
  // keeps the first ten characters.
  return std::string(text.substr(0, utf8_offset_of_char(text, n)));
}

std::string joined_strings(const Json* array, std::string_view separator) {
  std::string out;
  // A null pointer or a non-array gives an empty string. Items that are not strings are skipped,
  // and the separator goes only between the items kept.
  if (array == nullptr || !array->is_array()) return out;
  for (const Json& item : *array) {
    if (!item.is_string()) continue;
    if (!out.empty()) out += separator;
    out += item.get<std::string>();
  }
  return out;
}

}  // namespace

std::string_view desk_help_text() {
  return "vey dev — a listing's own desk: the row, the art, the updates\n"
         "\n"
         "  vey dev                          where this account stands, on every title\n"
         "  vey dev show   <slug>            the row as the store serves it\n"
         "  vey dev edit   <slug> --set k=v  edit your own row (repeat --set, or --from f.json)\n"
         "  vey dev image  <slug> <file>     upload art; prints the url to paste into a field\n"
         "  vey dev post   <slug> --title T  post a community update\n"
         "  vey dev posts  <slug>            the updates already posted\n"
         "  vey dev delegate <slug> <address>   let another wallet act for you\n"
         "  vey dev revoke   <slug> <address>   take that back (or resign, with your own)\n"
         "\n"
         "  --set k=v        a field to write; repeat it. A value that parses as JSON is\n"
         "                   used as JSON, so --set tags='[\"survival\"]' is a list\n"
         "  --from FILE      read the fields from a JSON object instead\n"
         "  --slot NAME      which slot the art is for: capsule | hero | media.src | record.art\n"
         "  --title T        the post's headline          --kind K   "
         "update|patch|release|news|event\n"
         "  --body B         the post's text              --body-file F   …read it from a file\n"
         "  --art URL        art for the post (upload it first)   --link URL   where it points\n"
         "  --scope S        a delegation's scopes, comma separated: post,media,edit\n"
         "  --days N         make the delegation expire in N days\n"
         "  --dry-run        prepare only: every refusal and warning, nothing signed\n"
         "  --json           machine-readable output\n";
}

std::string warning_line(std::string_view warning) {
  return "  ⚠ " + sanitize_line(warning) + "\n";
}

std::string signing_preview(std::string_view sign_this) {
  return "about to sign exactly this:\n" + visible_text(sign_this) + "\n";
}

std::string dry_run_text(std::string_view sign_this) {
  return "would sign:\n" + visible_text(sign_this) + "\n\nnothing was sent — drop --dry-run to do it\n";
}

std::string dry_run_upload_text(std::string_view file, std::size_t size, std::string_view sha256_hex,
                                std::string_view sign_this) {
  // The size and the hex digest come from the caller; only the file name is passed through
  // sanitize_line here.
  return "would upload " + sanitize_line(file) + " (" + std::to_string(size) + " bytes, sha256 " +
         std::string(sha256_hex) + ")\nwould sign:\n" + visible_text(sign_this) + "\n";
}

std::string done_text(const Json& reply) {
  // A reply without a string note gives a bare "done".
  if (auto note = string_member(reply, "note")) return "done — " + sanitize_line(*note) + "\n";
  return "done\n";
}

std::string standing_text(const std::optional<std::string>& address, const Json& reply) {
  // With no address, the hint line takes the address's place and the standing lines still follow.
  std::string out = address ? *address + "\n" : "no account on this machine — `vey account new` makes one\n";
  const Json* standing = member(reply, "standing");
  // A missing, non-array or empty standing list shows the reply's why_not, or a fixed line when
  // why_not is absent.
  if (standing == nullptr || !standing->is_array() || standing->empty()) {
    out += "  " + sanitize_line(text_of(reply, "why_not", "no standing on any title")) + "\n";
  } else {
    for (const Json& entry : *standing) {
      if (!entry.is_object()) continue;
      // Game and role are padded to 16 and 9 columns so the rows line up, and scopes are joined
      // with commas. Entries that are not objects are skipped.
      std::string line = "  " + pad_right(sanitize_line(text_of(entry, "game", "?")), 16) + " " +
                         pad_right(sanitize_line(text_of(entry, "role", "?")), 9) + " " +
                         sanitize_line(joined_strings(member(entry, "scopes"), ","));
      if (bool_member(entry, "owns") == true) line += "  · yours";
      out += line + "\n";
    }
  }
  // A missing armed member counts as not armed, so the warning shows unless the origin says true.
  if (bool_member(reply, "armed") != true) {
    out += "  ⚠ the desk is not armed on this origin — reads work, writes refuse\n";
  }
  return out;
}

Result<Json> find_title(const Json& catalog, std::string_view slug) {
  if (const Json* titles = member(catalog, "titles"); titles != nullptr && titles->is_array()) {
    for (const Json& entry : *titles) {
      // string_member yields an optional, so an entry without a string slug never matches. The
      // first match is returned as a copy.
      if (entry.is_object() && string_member(entry, "slug") == slug) return entry;
    }
  }
  return fail("'" + std::string(slug) + "' is not on the shelf — `vey games` lists it");
}

std::string row_text(const Json& entry) {
  std::string out;
  // Keys print in this fixed order. Missing and null ones are skipped, and a value that is not a
  // string, such as a number, is shown as compact JSON.
  for (std::string_view key : {"name", "kind", "band", "state", "blurb", "capsule", "hero", "play_url"}) {
    const Json* value = member(entry, key);
    if (value == nullptr || value->is_null()) continue;
    const std::string shown = value->is_string() ? value->get<std::string>() : compact_json(*value);
    out += pad_right(key, 10) + " " + sanitize_line(shown) + "\n";
  }
  const Json* record = member(entry, "record");
  const std::size_t n = record != nullptr && record->is_array() ? record->size() : 0;
  // A missing or non-array record counts as zero, so 0 gives "0 entries" and 1 gives "1 entry".
  out += "record     " + std::to_string(n) + (n == 1 ? " entry\n" : " entries\n");
  return out;
}

std::string posts_text(const Json& reply, std::string_view slug) {
  const Json* posts = member(reply, "posts");
  if (posts == nullptr || !posts->is_array() || posts->empty()) {
    return "no updates posted for " + std::string(slug) + " yet\n";
  }
  std::string out;
  for (const Json& post : *posts) {
    if (!post.is_object()) continue;
    // The columns are the first ten characters of at padded to 11, then the kind (default
    // "update") padded to 8, then the title.
    out += pad_right(sanitize_line(first_chars(text_of(post, "at", ""), 10)), 11) +
           pad_right(sanitize_line(text_of(post, "kind", "update")), 8) + sanitize_line(text_of(post, "title", "")) +
           "\n";
  }
  return out;
}

std::string upload_text(const Json& reply, std::string_view slug) {
  const std::string url = sanitize_line(text_of(reply, "url", ""));
  std::string out = url + "\n";
  const Json* size = member(reply, "size");
  if (size != nullptr && size->is_array()) {
    auto dimension = [size](std::size_t i) {
      // A missing or non-numeric dimension prints "?", so a size of [640] shows as "640x?".
      return i < size->size() && (*size)[i].is_number() ? compact_json((*size)[i]) : std::string("?");
    };
    std::string fits = joined_strings(member(reply, "fits"), ", ");
    // This size line appears only when size is an array.
    if (fits.empty()) fits = "no declared slot";
    out += "  " + dimension(0) + "x" + dimension(1) + " · fits: " + sanitize_line(fits) + "\n";
  }
  // Players paste this into a shell: the URL is one quoted word whatever it holds.
  out += "  wire it up: vey dev edit " + std::string(slug) + " --set capsule=" + shell_quoted(url) + "\n";
  return out;
}

}  // namespace vey::launcher::desk
