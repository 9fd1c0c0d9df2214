#include "vey/depot/depot_document.h"

#include "vey/core/files.h"
#include "vey/core/json_events.h"
#include "vey/core/json_listed.h"
#include "vey/core/json_plain.h"
#include "vey/depot/depot_digest.h"
#include "vey/net/reach.h"

namespace vey::depot {
namespace {

bool is_url(std::string_view location) {
  return location.starts_with("https://") || location.starts_with("http://");
}

std::string not_json(std::string_view where, const std::string& error) {
  return "the depot at " + std::string(where) + " is not JSON: " + error;
}

}  // namespace

Result<Json> parse_depot_text(std::string_view text, std::string_view where) {
  auto document = parse_json(text, BigIntegers::as_text);
  if (!document) return fail(not_json(where, document.error()));
  return document;
}

Result<Result<Depot>> read_depot_text(std::string_view text, std::string_view where, bool allow_insecure) {
  // One pass: every event goes to the digest, and the records take the file list entry by entry.
  // The quick reader goes first; whatever it leaves, the JSON library reads again from the start.
  for (bool quick : {true, false}) {
    TextDigest digest(text);
    DepotFiles files;
    // Room for as many entries as the text can hold (each takes more than 64 bytes), taken from
    // the system only as it is used: the list never moves while it grows.
    files.reserve(text.size() / 64 + 1);
    ListedDocument records("files", {[&files](bool is_array) { files.begin(is_array); },
                                     [&files](const ListEntry& entry) { files.add(entry); }});
    JsonTee both(digest.events(), records);
    if (quick) {
      if (!read_plain_json(text, both)) continue;
    } else if (auto parsed = parse_json_events(text, both); !parsed) {
      return fail(not_json(where, parsed.error()));
    }
    Result<Depot> depot = std::move(files).finish(records.rest(), allow_insecure);
    if (depot) depot->digest = digest.finish();
    return depot;
  }
  return fail(not_json(where, "unread"));  // not reached: the second reading always decides
}

net::Reached<Result<Depot>> fetch_depot(const std::string& url, net::OriginClient& client, bool allow_insecure) {
  net::BytesReply reply = client.get_bytes(url, kDepotCap, /*quick=*/false);
  if (!reply.ok) return std::unexpected(reply.failure());
  auto read = read_depot_text(reply.body, url, allow_insecure);
  if (!read) return std::unexpected(net::Failure{read.error(), true});
  return std::move(*read);
}

Result<std::string> load_depot_digest(std::string_view location, net::OriginClient& client) {
  std::string where(location);
  std::string text;
  if (is_url(location)) {
    net::BytesReply reply = client.get_bytes(where, kDepotCap, /*quick=*/false);
    if (!reply.answered) return fail(net::could_not_reach(where, reply.message));
    if (!reply.ok) return fail(reply.message);
    text = std::move(reply.body);
  } else {
    auto read = read_file(where, kDepotCap);
    if (!read) return fail(path_error(where, read.error()));
    text = std::move(*read);
  }
  auto digest = depot_text_digest(text);
  if (!digest) return fail(not_json(where, digest.error()));
  return *digest;
}

net::Reached<Json> fetch_depot_json(const std::string& url, net::OriginClient& client) {
  net::BytesReply reply = client.get_bytes(url, kDepotCap, /*quick=*/false);
  if (!reply.ok) return std::unexpected(reply.failure());
  auto parsed = parse_depot_text(reply.body, url);
  if (!parsed) return std::unexpected(net::Failure{parsed.error(), true});
  return std::move(*parsed);
}

Result<Json> load_depot_json(std::string_view location, net::OriginClient& client) {
  std::string where(location);
  if (is_url(location)) {
    auto fetched = fetch_depot_json(where, client);
    if (fetched) return std::move(*fetched);
    if (!fetched.error().answered) return fail(net::could_not_reach(where, fetched.error().message));
    return fail(fetched.error().message);
  }
  auto text = read_file(where, kDepotCap);
  if (!text) return fail(path_error(where, text.error()));
  return parse_depot_text(*text, where);
}

}  // namespace vey::depot
