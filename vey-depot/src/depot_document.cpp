#include "vey/depot/depot_document.h"

#include "vey/core/files.h"
#include "vey/net/reach.h"

namespace vey::depot {

Result<Json> parse_depot_text(std::string_view text, std::string_view where) {
  auto document = parse_json(text, BigIntegers::as_text);
  if (!document) return fail("the depot at " + std::string(where) + " is not JSON: " + document.error());
  return document;
}

DepotFetch fetch_depot_json(const std::string& url, net::OriginClient& client) {
  net::BytesReply reply = client.get_bytes(url, kDepotCap, /*quick=*/false);
  if (!reply.ok) return {fail(reply.message), reply.answered};
  return {parse_depot_text(reply.body, url), true};
}

Result<Json> load_depot_json(std::string_view location, net::OriginClient& client) {
  std::string where(location);
  if (location.starts_with("https://") || location.starts_with("http://")) {
    DepotFetch fetched = fetch_depot_json(where, client);
    if (!fetched.answered) return fail(net::could_not_reach(where, fetched.document.error()));
    return std::move(fetched.document);
  }
  auto text = read_file(where, kDepotCap);
  if (!text) return fail(path_error(where, text.error()));
  return parse_depot_text(*text, where);
}

}  // namespace vey::depot
