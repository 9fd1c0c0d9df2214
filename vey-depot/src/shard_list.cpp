/*
 * Reads the list of game servers ("shards") served as JSON, along with each server's live status.
 * Parsing enforces caps on body size and row count, reads every row strictly by type, and only
 * then validates the contents of each row. `fetch_shard_list` streams the body with its own cap
 * and hands it to the parser. `apply_live_status` then overwrites player counts with whatever each
 * row's status URL reports.
 */
#include "vey/depot/shard_list.h"

#include <algorithm>
#include <limits>

#include "vey/core/text.h"
#include "vey/core/unicode.h"
#include "vey/depot/deeplink.h"
#include "vey/net/reach.h"
#include "vey/net/url.h"

namespace vey::depot {
namespace {

std::string cap_text(std::size_t cap) {
  return std::to_string(cap);
}

// Checks code points, not only ASCII, so a non-breaking space or other Unicode white space also
// counts.
bool has_white_space(std::string_view text) {
  return std::ranges::any_of(code_points_or_bytes(text), is_unicode_white_space);
}

// Reads one row; a missing required text or a member of the wrong type fails the whole list.
Result<Shard> read_row(const Json& row, std::size_t i) {
  // Rows are named by their zero-based index in the array, for example "servers[3]".
  const std::string where = "servers[" + std::to_string(i) + "]";
  if (!row.is_object()) return fail(where + " is not an object");
  // A null member counts as absent.
  auto wrong = [&](std::string_view name, std::string_view kind) {
    return fail(where + "." + std::string(name) + " is not " + std::string(kind));
  };
  auto text = [&](std::string_view name) -> Result<std::optional<std::string>> {
    // A member of the wrong type is an error, while a missing or null member is an empty optional.
    auto v = strict_string_member(row, name, NullMember::absent);
    if (!v) return wrong(name, "a string");
    return std::move(*v);
  };
  auto integer = [&](std::string_view name) -> Result<std::optional<std::int64_t>> {
    auto v = strict_int64_member(row, name, NullMember::absent);
    if (!v) return wrong(name, "an integer");
    return *v;
  };
  auto required = [&](std::string_view name) -> Result<std::string> {
    auto v = text(name);
    if (!v) return fail(v.error());
    // Missing and null are reported alike, for example "servers[0] has no addr".
    if (!*v) return fail(where + " has no " + std::string(name));
    return std::move(**v);
  };

  // The members are read in this order, so when a row has several faults the first one in this
  // order is the one reported.
  Shard s;
  auto id = required("id");
  if (!id) return fail(id.error());
  auto name = required("name");
  if (!name) return fail(name.error());
  auto addr = required("addr");
  if (!addr) return fail(addr.error());
  auto players = integer("players");
  if (!players) return fail(players.error());
  auto max_players = integer("max_players");
  if (!max_players) return fail(max_players.error());
  auto map = text("map");
  if (!map) return fail(map.error());
  auto ping = integer("ping_ms");
  if (!ping) return fail(ping.error());
  auto status_url = text("status_url");
  if (!status_url) return fail(status_url.error());
  s.id = std::move(*id);
  s.name = std::move(*name);
  s.addr = std::move(*addr);
  s.players = *players;
  s.max_players = *max_players;
  s.map = std::move(*map);
  s.ping_ms = *ping;
  s.status_url = std::move(*status_url);
  return s;
}

// A whitespace-only value counts as empty. The cap is measured in bytes, so multi-byte characters
// reach it sooner.
Status check_field(std::string_view member_name, const std::string& value, std::size_t i) {
  const std::string row = "shard row " + std::to_string(i) + ": ";
  if (trim(value).empty()) return fail(row + std::string(member_name) + " is empty");
  if (value.size() > kShardFieldCap) {
    return fail(row + std::string(member_name) + " is over the " + cap_text(kShardFieldCap) + "-byte cap");
  }
  return {};
}

Status check_status_url(const std::string& url) {
  if (url.size() > kStatusUrlCap) return fail("status_url is over the " + cap_text(kStatusUrlCap) + "-byte cap");
  if (url.empty()) return fail("status_url is empty");
  if (has_white_space(url)) return fail("status_url " + url + " contains whitespace");
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return fail("status_url " + url + " is not an http(s) url");
  }
  if (net::split_url(url).bare_host().empty()) return fail("status_url " + url + " has no host");
  return {};
}

// `map` and `status_url` are optional and checked only when present. Errors after `name` carry the
// row's id as well as its index.
Status check_row(const Shard& s, std::size_t i) {
  if (auto c = check_field("id", s.id, i); !c) return c;
  if (auto c = check_field("name", s.name, i); !c) return c;
  if (s.map) {
    if (auto c = check_field("map", *s.map, i); !c) return c;
  }
  const std::string prefix = "shard row " + std::to_string(i) + " (" + s.id + "): ";
  if (auto addr = check_address(s.addr); !addr) return fail(prefix + addr.error());
  if (s.status_url) {
    if (auto url = check_status_url(*s.status_url); !url) return fail(prefix + url.error());
  }
  return {};
}

}  // namespace

// True only when both counts are known, for example 32 of 32. A row with an unknown count is never
// full.
bool Shard::full() const {
  return players && max_players && *players >= *max_players;
}

// Every row is read before any row is checked. A type error in row 5 is therefore reported ahead
// of an empty name in row 0, and the first failure rejects the whole list.
Result<std::vector<Shard>> parse_shard_list(std::string_view body) {
  if (body.size() > kShardListCap) {
    return fail("the shard list is " + std::to_string(body.size()) + " bytes, over the " + cap_text(kShardListCap) +
                "-byte cap");
  }
  auto document = parse_json(body);
  if (!document) return fail("the shard list did not parse: " + document.error());
  const Json* rows = member(*document, "servers");
  // Only a missing `servers` member gives this message; a `servers` that is not an array gets the
  // next one.
  if (rows == nullptr) return fail("the shard list is not an object with a \"servers\" key");
  if (!rows->is_array()) return fail("the shard list did not parse: servers is not an array");
  // The row count is checked before any row is read, so an oversized list costs no row parsing.
  if (rows->size() > kShardRowCap) {
    return fail("the shard list has " + std::to_string(rows->size()) + " rows, over the " + cap_text(kShardRowCap) +
                " cap");
  }
  std::vector<Shard> shards;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto row = read_row((*rows)[i], i);
    if (!row) return fail("the shard list did not parse: " + row.error());
    shards.push_back(std::move(*row));
  }
  for (std::size_t i = 0; i < shards.size(); ++i) {
    if (auto checked = check_row(shards[i], i); !checked) return fail(checked.error());
  }
  return shards;
}

Result<std::vector<Shard>> fetch_shard_list(const std::string& url, net::OriginClient& client) {
  // Keep one byte past the cap, then stop: enough to tell an oversized list in our own words
  // without ever reading more of it.
  std::string body;
  bool over = false;
  auto sink = [&](std::string_view block) -> Status {
    // `body` never exceeds cap + 1 bytes, so the subtraction cannot wrap. For example, with a cap
    // of 100, 95 bytes held and a 10-byte block, 6 bytes are kept and the 101st byte marks the
    // list as over.
    body.append(block.substr(0, std::min(block.size(), kShardListCap + 1 - body.size())));
    if (body.size() > kShardListCap) {
      over = true;
      return fail("the shard list is over the cap");
    }
    return {};
  };
  // A shard list is a quick request, like the status probes: a dead host must not hold
  // `vey servers` for the normal agent's minute.
  net::BytesReply reply = client.get_stream(url, sink, static_cast<std::size_t>(-1), /*quick=*/true);
  // A failure caused by the sink's own refusal is not a transport error. The truncated body goes
  // on to `parse_shard_list`, whose size check reports the list as over the cap.
  if (!reply.ok && !over) {
    if (!reply.answered) return fail(net::could_not_reach(url, reply.message));
    return fail(url + ": " + reply.message);
  }
  auto shards = parse_shard_list(body);
  if (!shards) return fail(url + ": " + shards.error());
  return shards;
}

// Both counts must be non-negative integers, `tick` may be any number, `max_players` must be above
// 0, and `players` may not exceed it.
Result<ShardStatus> parse_shard_status(std::string_view body) {
  if (body.size() > kShardStatusCap) {
    return fail("status is " + std::to_string(body.size()) + " bytes, over the " + cap_text(kShardStatusCap) +
                "-byte cap");
  }
  auto document = parse_json(body);
  if (!document) return fail("status: " + document.error());
  if (!document->is_object()) return fail("status: top level is not an object");
  auto count = [&](std::string_view name) -> Result<std::int64_t> {
    const Json* v = member(*document, name);
    if (v == nullptr) return fail("status: " + std::string(name) + " is missing");
    auto n = as_int64(*v);
    if (!n || *n < 0) return fail("status: " + std::string(name) + " is not a count");
    return *n;
  };
  ShardStatus status;
  auto players = count("players");
  if (!players) return fail(players.error());
  auto max_players = count("max_players");
  if (!max_players) return fail(max_players.error());
  const Json* tick = member(*document, "tick");
  if (tick == nullptr) return fail("status: tick is missing");
  if (!tick->is_number()) return fail("status: tick is not a number");
  status.players = *players;
  status.max_players = *max_players;
  status.tick = tick->get<double>();
  if (status.max_players == 0) return fail("status: max_players is 0");
  if (status.players > status.max_players) {
    return fail("status: " + std::to_string(status.players) + " players over a cap of " +
                std::to_string(status.max_players));
  }
  return status;
}

Result<ShardStatus> fetch_shard_status(const std::string& url, net::OriginClient& client) {
  // The limit is one byte past the cap, matching the size check in `parse_shard_status`.
  net::BytesReply reply = client.get_bytes(url, kShardStatusCap + 1, /*quick=*/true);
  if (!reply.ok) return fail(reply.message);
  return parse_shard_status(reply.body);
}

// Probes run one after another. A failed or invalid status leaves the listed counts in place and
// is not reported, and only the two player counts are replaced.
void apply_live_status(std::vector<Shard>& shards, net::OriginClient& client) {
  for (Shard& s : shards) {
    if (!s.status_url) continue;
    if (auto status = fetch_shard_status(*s.status_url, client)) {
      s.players = status->players;
      s.max_players = status->max_players;
    }
  }
}

}  // namespace vey::depot
