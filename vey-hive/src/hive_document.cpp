/*
 * Fetches JSON documents from an origin's /api/ paths and reads the channel list strictly.
 * fetch_hive builds the URL and returns either the parsed document or the client's failure.
 * read_channels checks the document's shape, and every shape error starts with kUnknownShape.
 * fetch_channels joins the two steps and marks shape errors as answered. house_relay reduces all
 * of this to the posted relay text, worded for the user.
 */
#include "vey/hive/hive_document.h"

#include "vey/net/origin_client.h"
#include "vey/net/reach.h"

namespace vey::hive {
namespace {

std::unexpected<std::string> shape(std::string what) {
  return fail(std::string(kUnknownShape) + what);
}

// An optional string member: absent is the default, anything but a string is a shape error.
Result<std::string> optional_text(const Json& object, std::string_view where, std::string_view name) {
  // The strict reader gives an error for a wrong type and an empty optional when the member is
  // absent. Only the error case fails here.
  auto text = strict_string_member(object, name);
  if (!text) return shape(std::string(where) + std::string(name) + " is not a string");
  return text->value_or(std::string());
}

// Errors name the element by position, for example "channels[2] has no id". An absent id and a
// non-string id are reported differently.
Result<Channel> read_channel(const Json& value, std::size_t index) {
  const std::string where = "channels[" + std::to_string(index) + "]";
  if (!value.is_object()) return shape(where + " is not an object");
  auto id = strict_string_member(value, "id");
  if (id && !*id) return shape(where + " has no id");
  if (!id) return shape(where + ".id is not a string");
  Channel channel;
  channel.id = std::move(**id);
  // The trailing dot gives paths such as "channels[2].name is not a string".
  auto name = optional_text(value, where + ".", "name");
  if (!name) return fail(name.error());
  auto about = optional_text(value, where + ".", "about");
  if (!about) return fail(about.error());
  channel.name = std::move(*name);
  channel.about = std::move(*about);
  return channel;
}

}  // namespace

// Leading slashes are stripped, so "/hive/channels" and "hive/channels" both give origin +
// "/api/hive/channels". The query is appended as it stands, so it must bring its own "?".
HiveResult<Json> fetch_hive(net::OriginClient& client, std::string_view origin, std::string_view path,
                            std::string_view query) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url = std::string(origin) + "/api/" + std::string(path) + std::string(query);
  net::OriginReply reply = client.get_json(url);
  // A reply marked ok that carries no JSON is still a failure.
  if (!reply.ok || !reply.json) {
    return std::unexpected(reply.failure());
  }
  return std::move(*reply.json);
}

// An absent posted leaves its default, and a null relay counts as absent. An absent channels
// member gives an empty list, and the first bad element stops the read.
Result<Channels> read_channels(const Json& document) {
  if (!document.is_object()) return shape("the channel list is not an object");
  Channels out;
  auto posted = strict_bool_member(document, "posted");
  if (!posted) return shape("posted is not a boolean");
  if (*posted) out.posted = **posted;
  auto relay = strict_string_member(document, "relay", NullMember::absent);
  if (!relay) return shape("relay is not a string or null");
  if (*relay) out.relay = std::move(**relay);
  auto channels = strict_array_member(document, "channels");
  if (!channels) return shape("channels is not an array");
  if (const Json* list = *channels) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto channel = read_channel((*list)[i], i);
      if (!channel) return fail(channel.error());
      out.channels.push_back(std::move(*channel));
    }
  }
  return out;
}

HiveResult<Channels> fetch_channels(net::OriginClient& client, std::string_view origin) {
  auto document = fetch_hive(client, origin, "hive/channels");
  if (!document) return std::unexpected(document.error());
  auto channels = read_channels(*document);
  // answered=true records that the origin did reply, but with a document of the wrong shape.
  if (!channels) return std::unexpected(HiveFailure{channels.error(), true});
  return std::move(*channels);
}

Result<std::string> house_relay(net::OriginClient& client, std::string_view origin) {
  auto channels = fetch_channels(client, origin);
  if (!channels) {
    // Answered failures pass through unchanged. Only failures to get a reply are worded as the
    // hive being unreachable.
    if (channels.error().answered) return fail(channels.error().message);
    return fail(net::could_not_reach("the hive", channels.error().message));
  }
  // An empty relay string counts the same as no relay.
  if (!channels->relay || channels->relay->empty()) return fail("the house has posted no relay");
  return std::move(*channels->relay);
}

}  // namespace vey::hive
