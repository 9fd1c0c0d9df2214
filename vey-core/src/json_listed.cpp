#include "vey/core/json_listed.h"

#include <utility>
#include <vector>

#include "vey/core/json_events.h"

namespace vey {

ListedDocument::ListedDocument(std::string list_name, List list)
    : list_name_(std::move(list_name)), list_(std::move(list)) {}

void ListedDocument::start_capture() {
  captured_ = Json();
  capture_depth_ = depth_;
  capture_.emplace(captured_, true);
}

// A value outside any capture: a member of the top-level object, an entry of the list, or the
// whole document.
bool ListedDocument::scalar(Json value) {
  if (at_member() && key_ == list_name_) {
    list_.begin(false);
  } else if (at_member()) {
    rest_[key_] = std::move(value);
  } else if (in_list()) {
    list_.entry(value);
  }
  return true;
}

// After a container inside a capture closed: hands the value over once it was the outermost.
bool ListedDocument::ended() {
  if (depth_ != capture_depth_) return true;
  capture_.reset();
  if (at_member()) {
    if (key_ == list_name_) {
      list_.begin(false);
    } else {
      rest_[key_] = std::move(captured_);
    }
  } else {
    list_.entry(captured_);
  }
  return true;
}

bool ListedDocument::null() {
  return capture_ ? capture_->null() : scalar(Json(nullptr));
}

bool ListedDocument::boolean(bool v) {
  return capture_ ? capture_->boolean(v) : scalar(Json(v));
}

bool ListedDocument::number_integer(Json::number_integer_t v) {
  return capture_ ? capture_->number_integer(v) : scalar(Json(v));
}

bool ListedDocument::number_unsigned(Json::number_unsigned_t v) {
  return capture_ ? capture_->number_unsigned(v) : scalar(Json(v));
}

bool ListedDocument::number_float(Json::number_float_t v, const std::string& text) {
  if (!is_integer_text(text)) return capture_ ? capture_->number_float(v, text) : scalar(Json(v));
  Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), kBigIntegerSubtype);
  return capture_ ? capture_->binary(digits) : scalar(Json::binary(digits));
}

bool ListedDocument::string(std::string& v) {
  return capture_ ? capture_->string(v) : scalar(Json(v));
}

bool ListedDocument::binary(Json::binary_t& v) {
  return capture_ ? capture_->binary(v) : scalar(Json::binary(v));
}

bool ListedDocument::key(std::string& v) {
  if (capture_) return capture_->key(v);
  if (at_member()) key_ = v;
  return true;
}

bool ListedDocument::start_object(std::size_t n) {
  if (!capture_) {
    if (depth_ == 0) {
      rest_ = Json::object();
    } else if (at_member() || in_list()) {
      start_capture();
    }
  }
  ++depth_;
  return !capture_ || capture_->start_object(n);
}

bool ListedDocument::start_array(std::size_t n) {
  if (!capture_) {
    if (at_member() && key_ == list_name_) {
      list_.begin(true);
      list_depth_ = 2;
    } else if (at_member() || in_list()) {
      start_capture();
    }
  }
  ++depth_;
  return !capture_ || capture_->start_array(n);
}

bool ListedDocument::end_object() {
  --depth_;
  return !capture_ || (capture_->end_object() && ended());
}

bool ListedDocument::end_array() {
  --depth_;
  if (capture_) return capture_->end_array() && ended();
  if (list_depth_ != 0 && at_member()) list_depth_ = 0;
  return true;
}

}  // namespace vey
