#pragma once
// Reading a depot document, fetched or from disk. Depots may list 200,000 files, tens of
// megabytes of JSON, so they get a cap of their own; and their integers, however long, are kept
// as written, since the digest writes them back in plain decimal.
#include <cstddef>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

inline constexpr std::size_t kDepotCap = 64 * 1024 * 1024;

// Parses a depot's text read from `where`: "the depot at {where} is not JSON: {error}".
Result<Json> parse_depot_text(std::string_view text, std::string_view where);

// What came of fetching a depot from an http(s) URL: `answered` tells a server that answered
// apart from one that was never reached.
struct DepotFetch {
  Result<Json> document;
  bool answered = false;
};
DepotFetch fetch_depot_json(const std::string& url, net::OriginClient& client);

// A depot from an http(s) URL ("could not reach {url} — {error}" when nobody answered, else the
// origin client's text) or from a file ("{path}: {error}").
Result<Json> load_depot_json(std::string_view location, net::OriginClient& client);

}  // namespace vey::depot
