#pragma once
// Reading a depot document, fetched or from disk. Depots may list 200,000 files, tens of
// megabytes of JSON, so they get a cap of their own; and their integers, however long, are kept
// as written, since the digest writes them back in plain decimal.
#include <cstddef>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"
#include "vey/depot/depot.h"
#include "vey/net/origin_client.h"

namespace vey::depot {

inline constexpr std::size_t kDepotCap = 64 * 1024 * 1024;

// Parses a depot's text read from `where`: "the depot at {where} is not JSON: {error}".
Result<Json> parse_depot_text(std::string_view text, std::string_view where);

// Fetches a depot from an http(s) URL and parses it; a failure says whether the server answered.
net::Reached<Json> fetch_depot_json(const std::string& url, net::OriginClient& client);

// A depot's text read straight into its file records and digest, never into a tree of 200,000
// objects. The outer error is "the depot at {where} is not JSON: {error}"; the inner one what
// parse_depot gives for the parsed document.
Result<Result<Depot>> read_depot_text(std::string_view text, std::string_view where, bool allow_insecure);

// Fetches a depot and reads it: the fetch's or the text's failure (saying whether the server
// answered), else the depot or why it is not valid.
net::Reached<Result<Depot>> fetch_depot(const std::string& url, net::OriginClient& client, bool allow_insecure);

// The digest of the depot at an http(s) URL or in a file, read as load_depot_json reads it (and
// failing with its texts), the document never held as a tree.
Result<std::string> load_depot_digest(std::string_view location, net::OriginClient& client);

// A depot from an http(s) URL ("could not reach {url} — {error}" when nobody answered, else the
// origin client's text) or from a file ("{path}: {error}").
Result<Json> load_depot_json(std::string_view location, net::OriginClient& client);

}  // namespace vey::depot
