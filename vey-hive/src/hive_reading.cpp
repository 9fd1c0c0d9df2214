// The room and outbox documents, read strictly, and how they are asked for.
#include "vey/hive/hive_reading.h"

#include <charconv>

#include "vey/net/url.h"

namespace vey::hive {
namespace {

// The two parts are appended after kUnknownShape, so a caller can pass a name and a fixed tail
// separately.
std::unexpected<std::string> shape(std::string_view what, std::string_view more = {}) {
  std::string text(kUnknownShape);
  text.append(what);
  text.append(more);
  return fail(std::move(text));
}

// A member read into `out` when present; one of another type is "{where}{name} is not {kind}".
template <class T, class U>
Status read_into(Strict<T> read, const std::string& where, std::string_view name, std::string_view kind, U& out) {
  // A read is three-way: an error means the wrong type and fails, an empty optional means absent
  // and leaves `out` at its default, and a value is moved in.
  if (!read) return shape(where + std::string(name) + " is not ", kind);
  if (*read) out = std::move(**read);
  return {};
}

Status text(const Json& object, const std::string& where, std::string_view name, std::string& out) {
  return read_into(strict_string_member(object, name), where, name, "a string", out);
}

// A null stands for absent.
Status text_or_null(const Json& object, const std::string& where, std::string_view name,
                    std::optional<std::string>& out) {
  return read_into(strict_string_member(object, name, NullMember::absent), where, name, "a string or null", out);
}

Status boolean(const Json& object, const std::string& where, std::string_view name, bool& out) {
  return read_into(strict_bool_member(object, name), where, name, "a boolean", out);
}

Status int64(const Json& object, const std::string& where, std::string_view name, std::int64_t& out) {
  return read_into(strict_int64_member(object, name), where, name, "a signed 64-bit integer", out);
}

Status uint64(const Json& object, const std::string& where, std::string_view name, std::uint64_t& out) {
  return read_into(strict_uint64_member(object, name), where, name, "an unsigned 64-bit integer", out);
}

// `where` carries no trailing dot here, so ".id" gives paths such as "notes[0].id is not a
// string".
Status required_id(const Json& object, const std::string& where, std::string& out) {
  auto id = strict_string_member(object, "id");
  if (id && !*id) return shape(where + " has no id");
  return read_into(std::move(id), where, ".id", "a string", out);
}

Result<Message> read_message(const Json& value, std::size_t index) {
  const std::string where = "messages[" + std::to_string(index) + "]";
  if (!value.is_object()) return shape(where + " is not an object");
  const std::string in = where + ".";
  Message m;
  // Every member is read while the array is initialised, in list order, even after a failure. The
  // loop then reports the first failure, for example a bad id before a bad "at".
  Status steps[] = {required_id(value, where, m.id),
                    int64(value, in, "at", m.at),
                    int64(value, in, "kind", m.kind),
                    text(value, in, "content", m.content),
                    text(value, in, "npub", m.npub),
                    text_or_null(value, in, "who", m.who),
                    text_or_null(value, in, "display", m.display),
                    boolean(value, in, "house", m.house)};
  for (auto& s : steps) {
    if (!s) return fail(s.error());
  }
  return m;
}

Result<Note> read_note(const Json& value, std::size_t index) {
  const std::string where = "notes[" + std::to_string(index) + "]";
  if (!value.is_object()) return shape(where + " is not an object");
  const std::string in = where + ".";
  Note n;
  // The same pattern as read_message: all members are read, and the first failure in list order is
  // reported.
  Status steps[] = {required_id(value, where, n.id), int64(value, in, "created_at", n.created_at),
                    text(value, in, "content", n.content), text_or_null(value, in, "who", n.who),
                    boolean(value, in, "carried", n.carried)};
  for (auto& s : steps) {
    if (!s) return fail(s.error());
  }
  return n;
}

// Every element of the array member `name` through `read`; absent is empty.
template <class T, class Reader>
Status array_of(const Json& document, std::string_view name, Reader read, std::vector<T>& out) {
  auto array = strict_array_member(document, name);
  // The message names the member bare, for example "messages is not an array", since it sits at
  // the top level.
  if (!array) return shape(name, " is not an array");
  const Json* m = *array;
  if (m == nullptr) return {};
  for (std::size_t i = 0; i < m->size(); ++i) {
    // Each reader gets the index so its errors can name the element.
    auto item = read((*m)[i], i);
    // Elements already pushed stay in `out`, but the callers discard the whole result on failure.
    if (!item) return fail(item.error());
    out.push_back(std::move(*item));
  }
  return {};
}

}  // namespace

Result<Room> read_room(const Json& document) {
  if (!document.is_object()) return shape("the room is not an object");
  Room room;
  // An empty `where` gives top-level paths such as "posted is not a boolean". scope reads through
  // text, so an absent scope stays empty.
  Status steps[] = {boolean(document, "", "posted", room.posted), text_or_null(document, "", "relay", room.relay),
                    text_or_null(document, "", "room", room.room), text(document, "", "scope", room.scope),
                    array_of(document, "messages", read_message, room.messages)};
  for (auto& s : steps) {
    if (!s) return fail(s.error());
  }
  return room;
}

Result<Outbox> read_outbox(const Json& document) {
  if (!document.is_object()) return shape("the outbox is not an object");
  Outbox outbox;
  // notes come first in the list, so a bad note is reported before a bad count or relay.
  Status steps[] = {array_of(document, "notes", read_note, outbox.notes),
                    uint64(document, "", "composed", outbox.composed), uint64(document, "", "queued", outbox.queued),
                    text_or_null(document, "", "relay", outbox.relay)};
  for (auto& s : steps) {
    if (!s) return fail(s.error());
  }
  return outbox;
}

// Clamps a --limit style flag into 1..200. Absent, empty or any non-digit text gives 20, so "-5"
// gives 20. "0" gives 1, "50" gives 50, "500" gives 200, and a run of digits too long for 64 bits
// gives 200.
std::uint32_t reading_limit(const std::optional<std::string>& flag) {
  constexpr std::uint32_t kDefault = 20, kMax = 200;
  if (!flag || flag->empty()) return kDefault;
  for (char c : *flag) {
    // Checking every character first rules out signs, spaces and trailing text, so from_chars only
    // ever sees digits.
    if (c < '0' || c > '9') return kDefault;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(flag->data(), flag->data() + flag->size(), n);
  (void)end;
  if (ec == std::errc::result_out_of_range) return kMax;  // all digits, just very many of them
  if (n == 0) return 1;
  return n > kMax ? kMax : static_cast<std::uint32_t>(n);
}

// An empty room omits the parameter, so limit 20 gives "?limit=20". A room name is percent-encoded
// through url_component.
std::string room_query(std::uint32_t limit, std::string_view room) {
  std::string query = "?limit=" + std::to_string(limit);
  if (!room.empty()) query += "&room=" + net::url_component(room);
  return query;
}

HiveResult<Room> fetch_room(net::OriginClient& client, std::string_view origin, std::uint32_t limit,
                            std::string_view room) {
  auto document = fetch_hive(client, origin, "hive/room", room_query(limit, room));
  if (!document) return std::unexpected(document.error());
  auto read = read_room(*document);
  // A document that arrived but failed the strict read is an answered failure, not an unreachable
  // one.
  if (!read) return std::unexpected(HiveFailure{read.error(), true});
  return std::move(*read);
}

HiveResult<Outbox> fetch_outbox(net::OriginClient& client, std::string_view origin, std::uint32_t limit) {
  // The outbox takes only a limit; it has no room parameter.
  auto document = fetch_hive(client, origin, "hive/voice", "?limit=" + std::to_string(limit));
  if (!document) return std::unexpected(document.error());
  auto read = read_outbox(*document);
  if (!read) return std::unexpected(HiveFailure{read.error(), true});
  return std::move(*read);
}

}  // namespace vey::hive
