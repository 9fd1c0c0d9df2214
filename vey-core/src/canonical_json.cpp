/*
 * Writes a JSON tree as canonical text: members in the std::map order of their names, integers in
 * plain decimal, strings escaped by append_canonical_string, and no white space. Canonical walks
 * the tree recursively and keeps a stack of names and indices so that an error can say where it
 * arose; the first float, non-UTF-8 string or other non-JSON value ends the walk.
 * write_canonical_json hands pieces to the sink as they are made, so a failed write may already
 * have passed some text on, while canonical_json returns either the whole text or only the error.
 */
#include "vey/core/canonical_json.h"
#include "vey/core/unicode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <variant>
#include <vector>

namespace vey {
namespace {

// Where the walk is, kept as a stack so the path text is only built when a float is found.
using Step = std::variant<const std::string*, std::size_t>;

// Names are joined by '.' and indices are added as "[i]" with no dot, so the steps a, 2, b give
// "a[2].b".
std::string path_text(const std::vector<Step>& steps) {
  if (steps.empty()) return "(root)";
  std::string out;
  for (const Step& step : steps) {
    if (const auto* name = std::get_if<const std::string*>(&step)) {
      if (!out.empty()) out += '.';
      out += **name;
    } else {
      out += '[' + std::to_string(std::get<std::size_t>(step)) + ']';
    }
  }
  return out;
}

class Canonical {
 public:
  Canonical(const JsonSink& sink, const CanonicalJsonRules& rules) : sink_(sink), rules_(rules) {}

  // `top` is true only for the root call, so skip_top_level drops members of the root object
  // alone.
  Status write(const Json& value, bool top) {
    switch (value.type()) {
      case Json::value_t::null:
        return put("null");
      case Json::value_t::boolean:
        return put(value.get<bool>() ? "true" : "false");
      case Json::value_t::number_integer:
        return number(value.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return number(value.get<std::uint64_t>());
      case Json::value_t::number_float:
        return fail(rules_.float_prefix + path_text(steps_) + " is a float (" + value.dump() + ")" +
                    rules_.float_suffix);
      case Json::value_t::string:
        return string(value.get_ref<const std::string&>());
      case Json::value_t::array:
        return array(value);
      case Json::value_t::object:
        return object(value, top);
      case Json::value_t::binary:
        // An integer too long for 64 bits, kept as the digits it was written with.
        if (auto digits = big_integer_text(value)) return put(*digits);
        [[fallthrough]];
      // Reached by binary values that big_integer_text does not take, and by any other type.
      default:
        return fail("cannot canonicalize: a value at " + path_text(steps_) + " is not JSON");
    }
  }

 private:
  Status put(std::string_view text) {
    sink_(text);
    return {};
  }

  template <class N>
  Status number(N n) {
    // 24 bytes hold any 64-bit integer, the longest being "-9223372036854775808" at 20 characters,
    // so the error from to_chars is not checked.
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    (void)ec;
    return put(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
  }

  Status string(const std::string& s) {
    if (!is_valid_utf8(s)) {
      return fail("cannot canonicalize: the text at " + path_text(steps_) + " is not UTF-8");
    }
    std::string text;
    text.reserve(s.size() + 2);
    append_canonical_string(text, s);
    sink_(text);
    return {};
  }

  Status array(const Json& value) {
    sink_("[");
    std::size_t index = 0;
    for (const Json& element : value) {
      if (index > 0) sink_(",");
      steps_.emplace_back(index);
      // On failure this entry stays on steps_, which does not matter because the whole write
      // stops.
      if (auto ok = write(element, false); !ok) return ok;
      steps_.pop_back();
      ++index;
    }
    sink_("]");
    return {};
  }

  // nlohmann's object is a std::map<std::string, …>, already in byte order of the names.
  Status object(const Json& value, bool top) {
    sink_("{");
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& name = it.key();
      // The comma depends on `first` rather than on position, so a skipped first member leaves no
      // leading comma.
      if (top && std::ranges::find(rules_.skip_top_level, name) != rules_.skip_top_level.end()) continue;
      if (!first) sink_(",");
      first = false;
      if (auto ok = string(name); !ok) return ok;
      sink_(":");
      steps_.emplace_back(&name);
      if (auto ok = write(it.value(), false); !ok) return ok;
      steps_.pop_back();
    }
    sink_("}");
    return {};
  }

  const JsonSink& sink_;
  const CanonicalJsonRules& rules_;
  std::vector<Step> steps_;
};

}  // namespace

// Bytes that need no escape are copied in runs: `run` marks where the current stretch began, and
// each escape first appends that stretch. Only the quote, the backslash and bytes below 0x20 are
// escaped; bytes from 0x80 up go out as they are.
void append_canonical_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.substr(run));
  out += '"';
}

Status write_canonical_json(const Json& value, const JsonSink& sink, const CanonicalJsonRules& rules) {
  Canonical writer(sink, rules);
  return writer.write(value, true);
}

Result<std::string> canonical_json(const Json& value, const CanonicalJsonRules& rules) {
  std::string out;
  JsonSink sink = [&out](std::string_view piece) { out.append(piece); };
  if (auto ok = write_canonical_json(value, sink, rules); !ok) return fail(ok.error());
  return out;
}

}  // namespace vey
