#pragma once
// Documents that are one long list beside a few small members — a depot's or a receipt's
// "files" — read without building the list: the small members become trees, the list's entries
// are handed over one at a time as flat records that reuse their storage, and dropped. A handler
// for parse_json_events (json_events.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vey/core/json_text.h"

namespace vey {

// A value of a list entry's member, as far as a record made of scalars needs to know it: an
// object or array is only "structured" (what it holds is not kept).
struct ListValue {
  enum class Kind : std::uint8_t {
    null,
    boolean,
    integer,
    unsigned_integer,
    big_integer,
    fraction,
    string,
    structured
  };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;  // a negative integer (the parser gives non-negative ones unsigned)
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string, or the digits of an integer past 64 bits

  // What the typed member reads of json_text.h make of the value: a string; a boolean; an integer
  // that is not negative.
  std::optional<std::string_view> as_string() const;
  std::optional<bool> as_bool() const;
  std::optional<std::uint64_t> as_uint64() const;
  // An integer as the JSON library writes it (past 64 bits as written); none for anything else.
  std::optional<std::string> integer_text() const;
};

// One entry of the list: an object's members by name, or a value that is no object.
class ListEntry {
 public:
  bool is_object() const { return object_; }
  // The member's value (the last when a name repeats, as in the parsed tree); null when absent.
  const ListValue* find(std::string_view name) const;

 private:
  friend class ListedDocument;
  struct Member {
    std::string name;
    ListValue value;
  };
  void clear(bool object);
  ListValue& add(const std::string& name);

  bool object_ = false;
  std::vector<Member> members_;  // the first used_ hold this entry; the rest keep their storage
  std::size_t used_ = 0;
};

class ListedDocument {
 public:
  struct List {
    std::function<void(bool is_array)> begin;     // the named member begins (again: the last counts)
    std::function<void(const ListEntry&)> entry;  // each entry of it, when it is an array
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
  bool in_entry() const { return list_depth_ != 0 && depth_ == list_depth_ + 1 && entry_.is_object(); }
  void start_capture();
  bool scalar(Json value);
  // A scalar event at the list's level or in an entry; `set` fills in its value.
  template <class Set>
  bool listed_scalar(Set set);
  // A container opens at the list's level or in an entry: true when it was one of those.
  bool listed_container(bool object);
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
  ListEntry entry_;
  std::string entry_key_;
  std::size_t skipping_ = 0;  // containers open inside an entry's member or a non-object entry
};

}  // namespace vey
