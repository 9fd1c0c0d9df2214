#pragma once
// The canonical JSON form (canonical_json.h) written while a text is parsed, never holding the
// document as a tree. Objects below the top level are small in the documents this serves and are
// buffered until their members can be sorted; the top level is written as it arrives whenever the
// text's own list of top-level names (top_level_names) shows nothing that sorts earlier is still
// to come, so a large member such as a depot's file list goes straight through.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/canonical_json.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey {

// The names of a text's top-level object members, sorted, from a quick look that does not parse:
// nothing when the text is not an object, or when a name repeats or is written with escapes (the
// writer then buffers every top-level member).
std::optional<std::vector<std::string>> top_level_names(std::string_view text);

// A handler for parse_json_events (json_events.h). Integers past 64 bits are written as their
// text. After the parse, result() is the outcome, with the errors write_canonical_json gives for
// the same document; when `names` turned out not to be the text's own (missed_names()), the text
// was not written in canonical order and must be written again without names.
class CanonicalWriter {
 public:
  CanonicalWriter(const JsonSink& sink, const CanonicalJsonRules& rules,
                  std::optional<std::vector<std::string>> names = std::nullopt);

  bool null();
  bool boolean(bool v);
  bool number_integer(Json::number_integer_t v);
  bool number_unsigned(Json::number_unsigned_t v);
  bool number_float(Json::number_float_t v, const std::string& text);
  bool string(std::string& v);
  bool binary(Json::binary_t& v);
  bool start_object(std::size_t n);
  bool key(std::string& v);
  bool end_object();
  bool start_array(std::size_t n);
  bool end_array();

  Status result();
  bool missed_names() const { return missed_names_; }

 private:
  struct Member {
    std::string name;
    std::size_t begin = 0, end = 0;  // its value's text in the frame's buffer
    std::optional<std::string> error;
  };
  struct Frame {
    bool object = false;
    bool direct = false;               // the top-level object written as it arrives
    bool member_direct = false;        // the current member goes straight out
    std::string* out = nullptr;        // where the frame's own text goes; null for the sink
    std::size_t index = 0;             // arrays: the next element
    std::optional<std::string> error;  // arrays: the first element's error
    std::vector<Member> members;       // objects
    std::string buffer;                // objects: the text of buffered member values
    std::vector<std::size_t> order;    // objects: members in the order they are written
  };

  std::string* destination();
  void put(std::string_view text);
  void put_to(std::string* out, std::string_view text);
  void before_value();
  bool scalar(std::string_view text);
  void value_done();
  void report(std::string error);
  std::string path() const;
  void start_frame(bool object);
  void write_members(Frame& frame, std::string* out);
  void flush_ready();
  void flush_sink();

  const JsonSink& sink_;
  const CanonicalJsonRules& rules_;
  std::optional<std::vector<std::string>> names_;  // sorted, skipped names left out
  std::size_t next_name_ = 0;
  bool missed_names_ = false;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::size_t skipping_ = 0;  // containers open inside a skipped top-level member
  bool skip_next_value_ = false;
  std::string pending_;  // text for the sink, handed over in blocks
  std::optional<std::string> root_error_;
  bool done_ = false;
};

}  // namespace vey
