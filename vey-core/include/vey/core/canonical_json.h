#pragma once
// The one canonical JSON form: compact, no white space, members in byte order of their names,
// integers in decimal, strings with \" \\ \b \f \n \r \t and \u00xx (lower-case hex) for other
// control characters and raw UTF-8 for everything else ("/", U+007F and non-ASCII included).
// Depot digests and hive event ids hash these bytes, so they must never change.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey {

struct CanonicalJsonRules {
  // Members of the top-level object left out of the text.
  std::vector<std::string> skip_top_level{};
  // A float is refused with "{float_prefix}{where} is a float ({value}){float_suffix}".
  std::string float_prefix = "field ";
  std::string float_suffix = "; only integers and strings are canonical";
};

// Receives the text in pieces, in order.
using JsonSink = std::function<void(std::string_view)>;

// Writes the canonical text of `value` into `sink`, never holding it whole. Fails on the first
// float, or with "cannot canonicalize: the text at {where} is not UTF-8".
Status write_canonical_json(const Json& value, const JsonSink& sink, const CanonicalJsonRules& rules = {});

Result<std::string> canonical_json(const Json& value, const CanonicalJsonRules& rules = {});

// Appends the canonical text of a string, quotes included. The text must be UTF-8.
void append_canonical_string(std::string& out, std::string_view s);

}  // namespace vey
