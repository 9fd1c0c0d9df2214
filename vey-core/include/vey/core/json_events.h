#pragma once
// A JSON text read as a stream of events (the JSON library's SAX interface), for documents too
// large to hold as a tree: the same nesting limit and the same error texts as parse_json.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey {

// The parser hands every number it cannot hold in 64 bits to number_float, with its text. An
// integer past 64 bits is one whose text has no fraction and no exponent.
inline bool is_integer_text(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

namespace detail {

// Puts the nesting check in front of a handler, and keeps the parser's sentence for an error.
template <class Handler>
class DepthLimited {
 public:
  explicit DepthLimited(Handler& handler) : h_(handler) {}

  bool null() { return h_.null(); }
  bool boolean(bool v) { return h_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return h_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return h_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return h_.number_float(v, s); }
  bool string(std::string& v) { return h_.string(v); }
  bool binary(Json::binary_t& v) { return h_.binary(v); }
  bool start_object(std::size_t n) { return enter() && h_.start_object(n); }
  bool key(std::string& v) { return h_.key(v); }
  bool end_object() {
    --depth_;
    return h_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && h_.start_array(n); }
  bool end_array() {
    --depth_;
    return h_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& e) {
    error_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth) too_deep_ = true;
    return !too_deep_;
  }

  Handler& h_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::optional<std::string> error_;
};

}  // namespace detail

// Hands every event to two handlers in turn, for one read that serves both.
template <class First, class Second>
class JsonTee {
 public:
  JsonTee(First& first, Second& second) : a_(first), b_(second) {}

  bool null() { return a_.null() && b_.null(); }
  bool boolean(bool v) { return a_.boolean(v) && b_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return a_.number_integer(v) && b_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return a_.number_unsigned(v) && b_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) {
    return a_.number_float(v, s) && b_.number_float(v, s);
  }
  bool string(std::string& v) { return a_.string(v) && b_.string(v); }
  bool binary(Json::binary_t& v) { return a_.binary(v) && b_.binary(v); }
  bool start_object(std::size_t n) { return a_.start_object(n) && b_.start_object(n); }
  bool key(std::string& v) { return a_.key(v) && b_.key(v); }
  bool end_object() { return a_.end_object() && b_.end_object(); }
  bool start_array(std::size_t n) { return a_.start_array(n) && b_.start_array(n); }
  bool end_array() { return a_.end_array() && b_.end_array(); }

 private:
  First& a_;
  Second& b_;
};

// Feeds `text` to `handler`, which has the SAX interface's events but no parse_error. Fails with
// the parser's own sentence, "nested deeper than 128 levels" or "the document contains a NUL byte"
// (the parser would take a raw NUL for the end of the text and answer for the part before it); a
// handler that stops the read by returning false keeps its own account of why.
template <class Handler>
Status parse_json_events(std::string_view text, Handler& handler) {
  if (text.find('\0') != std::string_view::npos) return fail("the document contains a NUL byte");
  detail::DepthLimited<Handler> limited(handler);
  try {
    Json::sax_parse(text.begin(), text.end(), &limited);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (limited.too_deep()) return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  if (limited.error()) return fail(*limited.error());
  return {};
}

}  // namespace vey
