/*
 * Loads game manifests from an http(s) URL, a local file, or a slug looked up at an origin.
 * resolve_title drives the path: load_json, then parse_manifest, then resolve_links, which
 * rewrites root-relative links against a scheme-and-host base. select_build then picks, from the
 * parsed builds, the one best suited to a platform and optional kind.
 */
#include "vey/depot/manifest.h"

#include <sys/stat.h>

#include <algorithm>

#include "vey/core/files.h"
#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/net/reach.h"
#include "vey/net/url.h"

namespace vey::depot {
namespace {

bool is_http_url(std::string_view s) {
  // Plain http is accepted as well as https.
  return s.starts_with("https://") || s.starts_with("http://");
}

bool is_platform_tag(std::string_view tag) {
  return std::ranges::find(kPlatformTags, tag) != std::end(kPlatformTags);
}

bool is_valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  // Slugs may contain non-ASCII letters and digits as decoded code points; invalid UTF-8 is
  // rejected.
  auto points = decode_utf8(slug);
  if (!points) return false;
  return std::ranges::all_of(*points, [](char32_t c) { return c == '-' || c == '_' || is_unicode_alnum(c); });
}

bool is_ascii_slug(std::string_view title) {
  // This test is stricter than is_valid_slug: only ASCII titles are looked up by name at the
  // origin.
  if (title.empty()) return false;
  return std::ranges::all_of(title, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> resolve_link(const std::optional<std::string>& link, std::string_view base) {
  if (!link) return std::nullopt;
  if (is_http_url(*link)) return link;
  // Protocol-relative links such as "//host/x" are dropped instead of resolved.
  if (link->starts_with("//")) return std::nullopt;
  if (link->starts_with("/")) return std::string(base) + *link;
  // Any other form, such as a relative "d/x", becomes no link.
  return std::nullopt;
}

}  // namespace

bool Build::available() const {
  // A browser build needs a non-empty url and a native build a non-empty depot; any other kind is
  // never available.
  if (kind == "browser") return url && !url->empty();
  if (kind == "native") return depot && !depot->empty();
  return false;
}

Result<Json> load_json(std::string_view location, net::OriginClient& client) {
  std::string where(location);
  if (is_http_url(location)) {
    auto reply = client.get_json(where);
    // A server that never answered gets a reachability message; an answered error passes its own
    // message through.
    if (!reply.answered) return fail(net::could_not_reach(where, reply.message));
    if (!reply.ok) return fail(reply.message);
    return std::move(*reply.json);
  }
  // Local files are read with the same size cap as network bodies.
  auto text = read_file(where, net::kBodyCap);
  if (!text) return fail(path_error(where, text.error()));
  auto json = parse_json(*text);
  if (!json) return fail(path_error(where, json.error()));
  return json;
}

Result<Manifest> parse_manifest(const Json& doc) {
  if (!doc.is_object()) return fail("manifest is not an object");
  // manifest_version is optional. A non-integer value is ignored, while any integer other than 1,
  // negatives included, fails.
  if (const Json* v = member(doc, "manifest_version"); v && v->is_number_integer()) {
    if (!(v->is_number_unsigned() && v->get<std::uint64_t>() == 1)) {
      return fail("manifest_version " + v->dump() + " — this launcher speaks 1");
    }
  }
  Manifest m;
  // The slug is trimmed before it is validated.
  m.slug = std::string(trim(string_member(doc, "slug").value_or("")));
  if (!is_valid_slug(m.slug)) return fail("bad slug: " + m.slug);

  if (const Json* builds = member(doc, "builds"); builds && builds->is_array()) {
    for (const Json& entry : *builds) {
      // Entries that are not objects are skipped silently, but an unknown kind or platform fails
      // the whole manifest.
      if (!entry.is_object()) continue;
      Build b;
      b.kind = string_member(entry, "kind").value_or("");
      if (b.kind != "browser" && b.kind != "native") {
        return fail("unknown build kind " + b.kind + " in " + m.slug);
      }
      // A missing platform becomes "any", which select_build treats as fitting every platform.
      b.platform = string_member(entry, "platform").value_or("any");
      if (!is_platform_tag(b.platform)) {
        return fail("unknown platform " + b.platform + " in " + m.slug);
      }
      b.url = string_member(entry, "url");
      b.depot = string_member(entry, "depot");
      b.version = string_member(entry, "version");
      // bytes is kept only when it is an unsigned integer; otherwise it stays unset.
      if (const Json* bytes = member(entry, "bytes"); bytes && bytes->is_number_unsigned()) {
        b.bytes = bytes->get<std::uint64_t>();
      }
      b.notes = string_member(entry, "notes");
      m.builds.push_back(std::move(b));
    }
  }
  // name falls back to the slug, state to "in-build", and source_required to true.
  m.name = string_member(doc, "name").value_or(m.slug);
  m.publisher = string_member(doc, "publisher").value_or("");
  m.state = string_member(doc, "state").value_or("in-build");
  m.blurb = string_member(doc, "blurb").value_or("");
  m.repo = string_member(doc, "repo").value_or("");
  m.source_required = bool_member(doc, "source_required").value_or(true);
  if (const Json* notary = member(doc, "notary"); notary && notary->is_object()) m.notary = *notary;
  if (const Json* servers = member(doc, "servers"); servers && servers->is_object()) {
    m.servers_url = string_member(*servers, "url");
  }
  m.document = doc;
  return m;
}

void resolve_links(Manifest& manifest, std::string_view base) {
  for (Build& b : manifest.builds) {
    b.url = resolve_link(b.url, base);
    b.depot = resolve_link(b.depot, base);
  }
  manifest.servers_url = resolve_link(manifest.servers_url, base);
}

std::string scheme_and_host(std::string_view url) {
  return std::string(url.substr(0, url.size() - net::split_url(url).path.size()));
}

Result<Manifest> resolve_title(std::string_view title, std::string_view origin, net::OriginClient& client) {
  // This failure is only a placeholder; every branch that reaches the check below replaces it.
  Result<Json> document = fail("");
  std::string base;
  struct stat st {};
  std::string title_text(title);
  // URLs are tried first, then existing regular files, then ASCII slugs, so a local file named
  // like a slug loads as a file.
  if (is_http_url(title)) {
    document = load_json(title, client);
    base = scheme_and_host(title);
  } else if (!title.empty() && ::stat(title_text.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    document = load_json(title, client);
    // Links in a local file resolve against the origin.
    base = std::string(origin);
  } else if (is_ascii_slug(title)) {
    document = load_json(std::string(origin) + "/api/launcher/manifest/" + title_text, client);
    base = std::string(origin);
  } else {
    return fail(title_text + " is not a slug, a file, or an https url. Try `vey games` to see what " +
                std::string(origin) + " serves.");
  }
  if (!document) return fail(document.error());
  auto manifest = parse_manifest(*document);
  if (!manifest) return manifest;
  resolve_links(*manifest, base);
  return manifest;
}

std::optional<Build> select_build(const std::vector<Build>& builds, std::string_view platform, std::string_view kind) {
  std::vector<const Build*> candidates;
  for (const Build& b : builds) {
    if (!kind.empty() && b.kind != kind) continue;
    // Builds for another platform are dropped; "any" builds stay in.
    if (b.platform != platform && b.platform != "any") continue;
    candidates.push_back(&b);
  }
  auto rank = [&](const Build* b) {
    // Ranks compare as tuples: available first, then an exact platform over "any", then native
    // over browser. So an unavailable exact native build (1,0,0) loses to an available "any"
    // browser build (0,1,1).
    return std::tuple{b->available() ? 0 : 1, b->platform == platform ? 0 : 1, b->kind == "native" ? 0 : 1};
  };
  // The stable sort keeps manifest order among builds of equal rank.
  std::ranges::stable_sort(candidates, [&](const Build* a, const Build* b) { return rank(a) < rank(b); });
  if (candidates.empty()) return std::nullopt;
  return *candidates.front();
}

}  // namespace vey::depot
