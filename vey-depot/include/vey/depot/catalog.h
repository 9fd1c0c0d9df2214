#pragma once
// The title catalog: every manifest the origin serves, with its availability for this machine
// and its publisher check.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/depot/publisher.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

// GET {origin}/api/launcher/manifests. Fails with the origin's own text when it answered, else
// "could not reach {origin} — {error}".
Result<Json> fetch_catalog(std::string_view origin, net::OriginClient& client);

struct CatalogRow {
  std::string slug;
  std::string state;
  std::string availability;  // the native build's version, "published", "browser" or "no build"
  std::string name;
  PublisherCheck publisher;

  // "{slug} {state} {availability} {name}", padded to 16, 12 and 10 characters.
  std::string line() const;
};

struct Catalog {
  // The reply's "manifests" is missing, not an array, or empty.
  bool serves_none = true;
  std::vector<CatalogRow> rows;
  // Set when the origin says it could not read its depot root: its "why", or "no reason given".
  std::optional<std::string> depot_trouble;
};

// Reads a catalog reply. Elements that do not parse as manifests are skipped; links are resolved
// against `origin`; the availability is for `platform`.
Catalog read_catalog(const Json& reply, std::string_view origin, std::string_view platform);

}  // namespace vey::depot
