#pragma once
// What the fuzz targets share. A target gets raw bytes; most of them are not JSON at all, and the
// readers behind the parser are only reached by documents that parse. So each target does two
// things with its input: reads it as the document itself, and splices it as one text into a valid
// document of its kind, at a place the first byte picks. The second reaches the field rules even
// when the mutated bytes are far from JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"

namespace vey::fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first byte picks a place among `places`; the rest is the text put there.
struct Splice {
  std::size_t place = 0;
  std::string text;
};
inline Splice splice_of(std::string_view input, std::size_t places) {
  if (input.empty() || places == 0) return {};
  return {static_cast<unsigned char>(input.front()) % places, std::string(input.substr(1))};
}

// The text as a JSON value when it parses as one (a number, an array…), else as a string; so a
// splice can change a member's type as well as its text.
inline Json value_of(const std::string& text) {
  if (auto parsed = parse_json(text); parsed) return std::move(*parsed);
  return Json(text);
}

// Sets the member at `path` (object names; a number indexes an array), creating objects on the way.
inline void put(Json& document, const std::vector<std::string>& path, Json value) {
  Json* at = &document;
  for (const std::string& step : path) {
    if (at->is_array() && !step.empty() && step.front() >= '0' && step.front() <= '9') {
      std::size_t index = static_cast<std::size_t>(step.front() - '0');
      if (index >= at->size()) return;
      at = &(*at)[index];
    } else {
      if (!at->is_object()) *at = Json::object();
      at = &(*at)[step];
    }
  }
  *at = std::move(value);
}

// A property a target checks: when it does not hold, the fuzzer is stopped at this input.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every text a reader hands back may be printed: the cleaner must take it.
inline void print(std::string_view text) {
  volatile std::size_t sink = sanitize_lines(text).size() + truncate_chars(sanitize_line(text), 20).size();
  (void)sink;
}

// The shape most document targets share: read the input as a document of its own, then spliced
// into a valid document (`valid`) at the place its first byte picks, so mutations reach the
// field rules instead of stopping at the parser.
template <class Places, class Read>
void read_plain_and_spliced(std::string_view input, std::string_view valid, const Places& places, Read read) {
  if (auto document = parse_json(input)) read(*document);
  const auto [place, text] = splice_of(input, places.size());
  Json document = *parse_json(valid);
  put(document, places[place], value_of(text));
  read(document);
}

}  // namespace vey::fuzz
