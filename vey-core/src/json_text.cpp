/*
 * Text helpers around nlohmann json. Printing replaces invalid UTF-8, and parsing runs
 * parse_json_events into a DOM built by DomBuilder. When asked, DomBuilder keeps integers too
 * large for 64 bits, or every float, as their source text inside binary values tagged
 * kBigIntegerSubtype. big_integer_text reads that text back, and big_integers_as_floats turns it
 * into doubles. The rest looks up object members, checks integer ranges, and in the strict readers
 * tells an absent value apart from one of the wrong type.
 */
#include "vey/core/json_text.h"
#include "vey/core/json_events.h"

#include <limits>

#include <cstdlib>
#include <vector>

namespace vey {

std::string pretty_json(const Json& value) {
  // error_handler_t::replace substitutes invalid UTF-8 instead of throwing, so printing does not
  // fail on bad strings.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact_json(const Json& value) {
  // An indent of -1 selects the single-line form.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The DOM builder, with integers past 64 bits kept as their text when asked. The parser itself is
// iterative, but code that walks, copies or prints a document recurses once per level, so
// parse_json_events holds a document from someone else to a depth that code can stand.
class DomBuilder {
 public:
  DomBuilder(Json& result, BigIntegers big) : dom_(result, true), big_(big) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) {
    // and_fractions_as_text keeps every float's text, while as_text keeps only text written as an
    // integer. For example, 18446744073709551616 is past the uint64 range and reaches this point
    // as a float.
    if (big_ == BigIntegers::and_fractions_as_text || (big_ == BigIntegers::as_text && is_integer_text(s))) {
      Json::binary_t digits(std::vector<std::uint8_t>(s.begin(), s.end()), kBigIntegerSubtype);
      return dom_.binary(digits);
    }
    return dom_.number_float(v, s);
  }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(std::string& v) { return dom_.key(v); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  BigIntegers big_;
};

}  // namespace

Result<Json> parse_json(std::string_view text, BigIntegers big) {
  Json result;
  DomBuilder builder(result, big);
  // Errors from the event parser, including its depth limit, come back as the failure text.
  if (auto ok = parse_json_events(text, builder); !ok) return fail(ok.error());
  return result;
}

std::optional<std::string_view> big_integer_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  // Binary without the big-integer subtype is ordinary binary and is not read as digits.
  if (!bytes.has_subtype() || bytes.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Recursion is bounded: every document it sees came through parse_json's depth limit.
Json big_integers_as_floats(Json value) {
  // Under and_fractions_as_text the text may be a fraction; strtod reads both forms, and a value
  // past double's range becomes infinity.
  if (auto digits = big_integer_text(value)) return std::strtod(std::string(*digits).c_str(), nullptr);
  if (value.is_structured()) {
    // Array elements and object values are each moved out, converted and moved back in place.
    for (Json& element : value) element = big_integers_as_floats(std::move(element));
  }
  return value;
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> bool_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> as_int64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Unsigned values above the largest int64 do not fit, so none is returned instead of a wrapped
    // negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  // A negative integer has no unsigned form, so none is returned.
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

std::optional<std::int64_t> int64_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  return m == nullptr ? std::nullopt : as_int64(*m);
}

std::optional<std::uint64_t> uint64_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  return m == nullptr ? std::nullopt : as_uint64(*m);
}

namespace {

// The one shape of every strict read: absent (or an allowed null) is none, a value `read` takes
// is that value, anything else is the wrong type.
template <class T, class Read>
Strict<T> strict_read(const Json* value, NullMember null, Read read) {
  // With NullMember::absent, an explicit null reads as absent. Otherwise a null reaches read and
  // comes out as WrongType.
  if (value == nullptr || (null == NullMember::absent && value->is_null())) return std::optional<T>{};
  std::optional<T> out = read(*value);
  // For example, strict_string on the number 5 reaches this point, because read returns none for
  // it.
  if (!out) return std::unexpected(WrongType{});
  return out;
}

}  // namespace

Strict<std::string> strict_string(const Json* value, NullMember null) {
  return strict_read<std::string>(value, null, [](const Json& v) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
  });
}

Strict<bool> strict_bool(const Json* value, NullMember null) {
  return strict_read<bool>(
      value, null, [](const Json& v) { return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt; });
}

Strict<std::int64_t> strict_int64(const Json* value, NullMember null) {
  return strict_read<std::int64_t>(value, null, [](const Json& v) { return as_int64(v); });
}

Strict<std::uint64_t> strict_uint64(const Json* value, NullMember null) {
  return strict_read<std::uint64_t>(value, null, [](const Json& v) { return as_uint64(v); });
}

Strict<std::string> strict_string_member(const Json& object, std::string_view name, NullMember null) {
  return strict_string(member(object, name), null);
}

Strict<bool> strict_bool_member(const Json& object, std::string_view name, NullMember null) {
  return strict_bool(member(object, name), null);
}

Strict<std::int64_t> strict_int64_member(const Json& object, std::string_view name, NullMember null) {
  return strict_int64(member(object, name), null);
}

Strict<std::uint64_t> strict_uint64_member(const Json& object, std::string_view name, NullMember null) {
  return strict_uint64(member(object, name), null);
}

std::expected<const Json*, WrongType> strict_array_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  if (m != nullptr && !m->is_array()) return std::unexpected(WrongType{});
  // A missing member gives a null pointer as a successful result, so callers must check it before
  // use.
  return m;
}

}  // namespace vey
