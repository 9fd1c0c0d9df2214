#pragma once
// A title's manifest: its name, publisher and the builds offered for each platform; how a title
// given by the player (slug, file or URL) becomes one; and which build this machine gets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

inline constexpr std::string_view kPlatformTags[] = {"any",        "linux-x86_64", "linux-aarch64",
                                                     "win-x86_64", "mac-arm64",    "mac-x86_64"};

struct Build {
  std::string kind;  // "native" or "browser"
  std::string platform = "any";
  std::optional<std::string> url;    // page to open (browser builds)
  std::optional<std::string> depot;  // depot document URL (native builds)
  std::optional<std::string> version;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> notes;

  // A browser build needs a non-empty "url", a native build a non-empty "depot".
  bool available() const;
};

struct Manifest {
  std::string slug;
  std::string name;
  std::string publisher;
  std::string state = "in-build";
  std::string blurb;
  std::string repo;
  bool source_required = true;
  std::optional<Json> notary;
  std::optional<std::string> servers_url;  // the shard list
  std::vector<Build> builds;
  Json document;  // the whole document as read
};

// Reads JSON from an http(s) URL through the origin client, or from a file.
Result<Json> load_json(std::string_view location, net::OriginClient& client);

// Parses a manifest document; links are left as written.
Result<Manifest> parse_manifest(const Json& document);

// Makes every build link and the shard-list link absolute against `base`, or drops it.
void resolve_links(Manifest& manifest, std::string_view base);

// Everything before the URL's path, query and fragment: scheme, user information, host and port
// as written.
std::string scheme_and_host(std::string_view url);

// A slug, a path to a manifest file (which wins over a slug of the same name), or an http(s) URL.
Result<Manifest> resolve_title(std::string_view title, std::string_view origin, net::OriginClient& client);

// The build this machine gets: available first, then exact platform before "any", then native
// before browser, manifest order otherwise. `kind` empty means any kind.
std::optional<Build> select_build(const std::vector<Build>& builds, std::string_view platform,
                                  std::string_view kind = {});

}  // namespace vey::depot
