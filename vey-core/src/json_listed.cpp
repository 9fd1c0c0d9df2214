/*
 * A SAX handler for a document whose top-level object holds a member named list_name_. When that
 * member is an array, each element is handed to list_ one at a time as a reused ListEntry instead
 * of being built. Every other top-level member goes into rest_, and container values there are
 * built by a nested DOM parser held in capture_. Inside an entry, scalar members become ListValue
 * fields, and nested containers are marked structured and passed over with the skipping_ counter.
 * depth_ is kept in step by every start and end handler, and capture_depth_ and skipping_ both
 * rely on it.
 */
#include "vey/core/json_listed.h"

#include <utility>
#include <vector>

#include "vey/core/json_events.h"

namespace vey {

std::optional<std::string_view> ListValue::as_string() const {
  if (kind != Kind::string) return std::nullopt;
  return std::string_view(text);
}

std::optional<bool> ListValue::as_bool() const {
  if (kind != Kind::boolean) return std::nullopt;
  return boolean;
}

std::optional<std::uint64_t> ListValue::as_uint64() const {
  if (kind == Kind::unsigned_integer) return unsigned_integer;
  // A non-negative signed integer also counts, while a negative one gives none.
  if (kind == Kind::integer && integer >= 0) return static_cast<std::uint64_t>(integer);
  return std::nullopt;
}

std::optional<std::string> ListValue::integer_text() const {
  switch (kind) {
    case Kind::integer:
      return std::to_string(integer);
    case Kind::unsigned_integer:
      return std::to_string(unsigned_integer);
    case Kind::big_integer:
      // A big_integer holds its digits as text, because its value does not fit in 64 bits.
      return text;
    default:
      return std::nullopt;
  }
}

const ListValue* ListEntry::find(std::string_view name) const {
  // The search runs from the last member back, so with a repeated key the later value wins.
  for (std::size_t i = used_; i > 0; --i) {
    if (members_[i - 1].name == name) return &members_[i - 1].value;
  }
  return nullptr;
}

// Only used_ is reset, so members_ keeps its storage and names for reuse by the next entry.
void ListEntry::clear(bool object) {
  object_ = object;
  used_ = 0;
}

ListValue& ListEntry::add(const std::string& name) {
  // The vector grows only when every slot is in use. Otherwise an old Member is overwritten, which
  // is why its name and kind are reset here.
  if (used_ == members_.size()) members_.emplace_back();
  Member& m = members_[used_++];
  m.name.assign(name);
  m.value.kind = ListValue::Kind::null;
  return m.value;
}

ListedDocument::ListedDocument(std::string list_name, List list)
    : list_name_(std::move(list_name)), list_(std::move(list)) {}

void ListedDocument::start_capture() {
  captured_ = Json();
  // The depth before the container opens is recorded, and ended() hands the value over once depth_
  // falls back to it.
  capture_depth_ = depth_;
  capture_.emplace(captured_, true);
}

// A value outside any capture and outside the list: a member of the top-level object or the
// whole document.
bool ListedDocument::scalar(Json value) {
  if (at_member() && key_ == list_name_) {
    // A list member that turns out to be a scalar is announced with begin(false) and gets no
    // entries.
    list_.begin(false);
  } else if (at_member()) {
    rest_[key_] = std::move(value);
  }
  return true;
}

template <class Set>
bool ListedDocument::listed_scalar(Set set) {
  if (in_list()) {
    // A scalar placed directly in the list is a whole entry: it is cleared as no object and sent
    // at once, with no members.
    entry_.clear(false);
    list_.entry(entry_);
  } else if (in_entry()) {
    set(entry_.add(entry_key_));
  }
  return true;
}

bool ListedDocument::listed_container(bool object) {
  if (in_entry()) {
    // A container inside an entry member is recorded only as structured, and skipping_ then
    // swallows everything inside it.
    entry_.add(entry_key_).kind = ListValue::Kind::structured;
    skipping_ = 1;
  } else if (in_list()) {
    entry_.clear(object);
    // An array entry is skipped through as well, and end_array reports it when skipping_ returns
    // to zero.
    if (!object) skipping_ = 1;
  } else {
    // Returning false lets start_object and start_array treat the container as ordinary.
    return false;
  }
  // The depth is counted here because the callers return right after a true result.
  ++depth_;
  return true;
}

// After a container inside a capture closed: hands the value over once it was the outermost.
bool ListedDocument::ended() {
  if (depth_ != capture_depth_) return true;
  capture_.reset();
  // A list member that was an object is captured whole, then announced with begin(false), and its
  // captured value is not kept.
  if (key_ == list_name_) {
    list_.begin(false);
  } else {
    rest_[key_] = std::move(captured_);
  }
  return true;
}

bool ListedDocument::null() {
  if (capture_) return capture_->null();
  if (skipping_ != 0) return true;
  if (list_depth_ != 0) return listed_scalar([](ListValue&) {});
  return scalar(Json(nullptr));
}

bool ListedDocument::boolean(bool v) {
  if (capture_) return capture_->boolean(v);
  if (skipping_ != 0) return true;
  if (list_depth_ != 0) {
    return listed_scalar([v](ListValue& value) {
      value.kind = ListValue::Kind::boolean;
      value.boolean = v;
    });
  }
  return scalar(Json(v));
}

bool ListedDocument::number_integer(Json::number_integer_t v) {
  if (capture_) return capture_->number_integer(v);
  if (skipping_ != 0) return true;
  if (list_depth_ != 0) {
    return listed_scalar([v](ListValue& value) {
      value.kind = ListValue::Kind::integer;
      value.integer = v;
    });
  }
  return scalar(Json(v));
}

bool ListedDocument::number_unsigned(Json::number_unsigned_t v) {
  if (capture_) return capture_->number_unsigned(v);
  if (skipping_ != 0) return true;
  if (list_depth_ != 0) {
    return listed_scalar([v](ListValue& value) {
      value.kind = ListValue::Kind::unsigned_integer;
      value.unsigned_integer = v;
    });
  }
  return scalar(Json(v));
}

bool ListedDocument::number_float(Json::number_float_t v, const std::string& text) {
  const bool integer = is_integer_text(text);
  // Unlike the other handlers, a capture is not forwarded at once. An integer-looking text must
  // first be turned into the big-integer binary form below.
  if (!capture_ && skipping_ != 0) return true;
  if (!capture_ && list_depth_ != 0) {
    return listed_scalar([&](ListValue& value) {
      value.kind = integer ? ListValue::Kind::big_integer : ListValue::Kind::fraction;
      if (integer) value.text.assign(text);
    });
  }
  if (!integer) return capture_ ? capture_->number_float(v, text) : scalar(Json(v));
  // Integer text is stored as binary with kBigIntegerSubtype, the same form parse_json's builder
  // uses, so big_integer_text can read it back.
  Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), kBigIntegerSubtype);
  return capture_ ? capture_->binary(digits) : scalar(Json::binary(digits));
}

bool ListedDocument::string(std::string& v) {
  if (capture_) return capture_->string(v);
  if (skipping_ != 0) return true;
  if (list_depth_ != 0) {
    return listed_scalar([&v](ListValue& value) {
      value.kind = ListValue::Kind::string;
      value.text.assign(v);
    });
  }
  return scalar(Json(v));
}

bool ListedDocument::binary(Json::binary_t& v) {
  if (capture_) return capture_->binary(v);
  if (skipping_ != 0) return true;
  // Inside the list, a binary value keeps no payload and is only marked structured.
  if (list_depth_ != 0) return listed_scalar([](ListValue& value) { value.kind = ListValue::Kind::structured; });
  return scalar(Json::binary(v));
}

bool ListedDocument::key(std::string& v) {
  if (capture_) return capture_->key(v);
  if (skipping_ != 0) return true;
  // Keys inside an entry name its members. Other keys met while inside the list are dropped.
  if (in_entry()) {
    entry_key_.assign(v);
  } else if (at_member()) {
    key_ = v;
  }
  return true;
}

bool ListedDocument::start_object(std::size_t n) {
  if (!capture_) {
    if (skipping_ != 0) {
      ++skipping_;
      ++depth_;
      return true;
    }
    // Inside the list, listed_container takes over the object and has already counted its depth.
    if (list_depth_ != 0 && listed_container(true)) return true;
    if (depth_ == 0) {
      // The top-level object resets rest_ so that it starts empty.
      rest_ = Json::object();
    } else if (at_member()) {
      start_capture();
    }
  }
  ++depth_;
  return !capture_ || capture_->start_object(n);
}

bool ListedDocument::start_array(std::size_t n) {
  if (!capture_) {
    if (skipping_ != 0) {
      ++skipping_;
      ++depth_;
      return true;
    }
    if (list_depth_ != 0 && listed_container(false)) return true;
    // Only an array under list_name_ is streamed, and begin(true) announces it before any entry.
    if (at_member() && key_ == list_name_) {
      list_.begin(true);
      list_depth_ = 2;
    } else if (at_member()) {
      start_capture();
    }
  }
  ++depth_;
  return !capture_ || capture_->start_array(n);
}

bool ListedDocument::end_object() {
  --depth_;
  if (capture_) return capture_->end_object() && ended();
  if (skipping_ != 0) {
    --skipping_;
  } else if (in_list()) {
    // Closing an entry object sends the members gathered since entry_.clear(true).
    list_.entry(entry_);  // an entry that is an object
  }
  return true;
}

bool ListedDocument::end_array() {
  --depth_;
  if (capture_) return capture_->end_array() && ended();
  if (skipping_ != 0) {
    // An entry that is an array ends here: it counts as one that is no object.
    if (--skipping_ == 0 && in_list()) list_.entry(entry_);
    return true;
  }
  // The list's own array has closed, so list_depth_ returns to zero and later members are handled
  // as ordinary ones.
  if (list_depth_ != 0 && at_member()) list_depth_ = 0;
  return true;
}

}  // namespace vey
