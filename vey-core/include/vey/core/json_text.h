#pragma once
// JSON in and out. nlohmann's default object is a std::map, so members always come out in byte
// order of their names, which is what every file and --json output of ours promises.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/result.h"

namespace vey {

using Json = nlohmann::json;

// Two-space indented, members in byte order, no trailing newline.
std::string pretty_json(const Json& value);
// One line, no white space: wire messages.
std::string compact_json(const Json& value);
// Objects and arrays nested deeper than this are refused while parsing.
inline constexpr std::size_t kMaxJsonDepth = 128;

// How integers too large for 64 bits are kept. The JSON library reads them as floats; a reader
// that must write them back as written (the depot digest) asks for their text instead, held as a
// binary value of subtype kBigIntegerSubtype (text never parses to a binary value otherwise).
// and_fractions_as_text keeps every number the library would read as a float that way, fractions
// and exponents too, for a reader that echoes a value exactly as it came (1.10 stays 1.10).
enum class BigIntegers { as_floats, as_text, and_fractions_as_text };
inline constexpr std::uint8_t kBigIntegerSubtype = 0x69;

// Parses text; the error is the parser's own sentence, "nested deeper than 128 levels", or "the
// document contains a NUL byte" (the parser would take a raw NUL for the end of the text and
// answer for the part before it; an escaped \u0000 in a string is fine).
Result<Json> parse_json(std::string_view text, BigIntegers big = BigIntegers::as_floats);

// The text of a number kept by BigIntegers::as_text (or and_fractions_as_text), or nothing for any
// other value.
std::optional<std::string_view> big_integer_text(const Json& value);
// The same document with every such integer turned back into the float the JSON library reads.
Json big_integers_as_floats(Json value);

// Typed member reads that treat a member of the wrong type as absent.
const Json* member(const Json& object, std::string_view name);
std::optional<std::string> string_member(const Json& object, std::string_view name);
std::optional<bool> bool_member(const Json& object, std::string_view name);
// Integers, held signed (as values built in code are) or unsigned (as parsed text is); none when
// the value is not an integer or does not fit.
std::optional<std::int64_t> as_int64(const Json& value);
std::optional<std::uint64_t> as_uint64(const Json& value);  // never negative
std::optional<std::int64_t> int64_member(const Json& object, std::string_view name);
std::optional<std::uint64_t> uint64_member(const Json& object, std::string_view name);

// Strict member reads, for documents whose shape is a contract: a member of another type is an
// error, never taken for an absent one. Each gives the value; none when the member is absent (or
// null, where `null` is NullMember::absent); and WrongType otherwise, which the caller words, since
// only it knows where the member lies ("{where}.{name} is not a string"). The integer reads take
// what as_int64 and as_uint64 take. The forms without "_member" read a member already looked up
// (nullptr when absent), for documents with lookups of their own.
enum class NullMember { wrong_type, absent };
struct WrongType {};
template <class T>
using Strict = std::expected<std::optional<T>, WrongType>;
Strict<std::string> strict_string(const Json* value, NullMember null = NullMember::wrong_type);
Strict<bool> strict_bool(const Json* value, NullMember null = NullMember::wrong_type);
Strict<std::int64_t> strict_int64(const Json* value, NullMember null = NullMember::wrong_type);
Strict<std::uint64_t> strict_uint64(const Json* value, NullMember null = NullMember::wrong_type);
Strict<std::string> strict_string_member(const Json& object, std::string_view name,
                                         NullMember null = NullMember::wrong_type);
Strict<bool> strict_bool_member(const Json& object, std::string_view name, NullMember null = NullMember::wrong_type);
Strict<std::int64_t> strict_int64_member(const Json& object, std::string_view name,
                                         NullMember null = NullMember::wrong_type);
Strict<std::uint64_t> strict_uint64_member(const Json& object, std::string_view name,
                                           NullMember null = NullMember::wrong_type);
// An array member: nullptr when absent, WrongType for anything but an array.
std::expected<const Json*, WrongType> strict_array_member(const Json& object, std::string_view name);

}  // namespace vey
