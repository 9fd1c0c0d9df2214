#pragma once
// Documents that are one long list beside a few small members — a depot's or a receipt's
// "files" — read without building the list: the small members become trees, the list's entries
// are handed over one at a time and dropped. A handler for parse_json_events (json_events.h).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "vey/core/json_text.h"

namespace vey {

class ListedDocument {
 public:
  struct List {
    std::function<void(bool is_array)> begin;  // the named member begins (again: the last counts)
    std::function<void(const Json&)> entry;    // each entry of it, when it is an array
  };
  // Integers past 64 bits are kept as BigIntegers::as_text keeps them.
  ListedDocument(std::string list_name, List list);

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

  // The document's members other than the list; a null value when the document is no object.
  const Json& rest() const { return rest_; }

 private:
  bool at_member() const { return depth_ == 1 && rest_.is_object(); }
  bool in_list() const { return list_depth_ != 0 && depth_ == list_depth_; }
  void start_capture();
  bool scalar(Json value);
  bool ended();

  std::string list_name_;
  List list_;
  std::size_t depth_ = 0;
  std::size_t list_depth_ = 0;  // the depth of the list's entries while inside it
  std::string key_;
  Json rest_;
  std::optional<nlohmann::detail::json_sax_dom_parser<Json>> capture_;
  Json captured_;
  std::size_t capture_depth_ = 0;
};

}  // namespace vey
