/*
 * Produces the same canonical text as canonical_json.cpp from parser events, without building a
 * tree. CanonicalWriter keeps one Frame per open object or array. Arrays write straight into their
 * parent's output. An object collects each member's text in its own buffer and writes the members
 * sorted by name when it closes. Top-level text gathers in pending_ and reaches the sink in
 * blocks. When top_level_names has listed the root object's names beforehand, the root is written
 * directly: each member goes out as soon as its turn in name order comes, and only early arrivals
 * are held. Errors are kept per member and passed up as frames close; result() flushes the rest
 * and returns the first error.
 */
#include "vey/core/canonical_stream.h"
#include "vey/core/json_events.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <numeric>

namespace vey {
namespace {

// pending_ goes to the sink once it holds at least this many bytes, so the sink sees blocks of 64
// KiB or more, except the last.
constexpr std::size_t kSinkBlock = 64 * 1024;

template <class N>
std::string_view number_text(std::array<char, 24>& buf, N n) {
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  (void)ec;
  return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The index of the quote that ends the string whose opening quote is at `open`, or npos.
std::size_t string_end(std::string_view text, std::size_t open) {
  // A quote that memchr finds is escaped when an odd number of backslashes runs before it. In
  // "a\"b" the inner quote has one backslash and is passed over; in "a\\" the last quote has two
  // and ends the string.
  std::size_t at = open + 1;
  for (;;) {
    const void* hit = std::memchr(text.data() + at, '"', text.size() - at);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t slashes = 0;
    while (quote - slashes > open + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote;
    at = quote + 1;
  }
}

}  // namespace

// A scan of the raw text rather than a parse: strings are skipped whole, so brackets inside them
// do not count, and a string at depth 1 right after '{' or ',' is taken as a name. Scanning stops
// at the bracket that closes the root, and any text after it is not looked at.
std::optional<std::vector<std::string>> top_level_names(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size() || text[i] != '{') return std::nullopt;
  std::vector<std::string> names;
  std::size_t depth = 0;
  bool expect_name = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      if (depth == 1 && expect_name) {
        std::string_view name = text.substr(i + 1, end - i - 1);
        // A name with an escape is refused because its raw text would not match the decoded key
        // that key() receives.
        if (name.find('\\') != std::string_view::npos) return std::nullopt;
        names.emplace_back(name);
        expect_name = false;
      }
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == 1) expect_name = true;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      expect_name = true;
    }
  }
  if (depth != 0) return std::nullopt;
  // Sorted with std::string's operator<, the same order that key()'s binary_search and
  // write_members use.
  std::ranges::sort(names);
  if (std::ranges::adjacent_find(names) != names.end()) return std::nullopt;
  return names;
}

CanonicalWriter::CanonicalWriter(const JsonSink& sink, const CanonicalJsonRules& rules,
                                 std::optional<std::vector<std::string>> names)
    : sink_(sink), rules_(rules), names_(std::move(names)) {
  if (names_) {
    // Skipped names never enter the root frame's members, so they are dropped here as well;
    // otherwise end_object's comparison with names_ could never match.
    std::erase_if(*names_, [&](const std::string& n) {
      return std::ranges::find(rules_.skip_top_level, n) != rules_.skip_top_level.end();
    });
  }
  // Frames are never moved, so a frame may point into the buffer of the one around it.
  frames_.reserve(kMaxJsonDepth + 1);
}

// nullptr stands for the top-level stream, pending_. An array writes wherever its parent writes.
// An object writes into its own buffer unless its current member is being streamed directly.
std::string* CanonicalWriter::destination() {
  if (depth_ == 0) return nullptr;
  Frame& f = frames_[depth_ - 1];
  if (!f.object || f.member_direct) return f.out;
  return &f.buffer;
}

void CanonicalWriter::put_to(std::string* out, std::string_view text) {
  if (out != nullptr) {
    out->append(text);
    return;
  }
  pending_.append(text);
  if (pending_.size() >= kSinkBlock) flush_sink();
}

void CanonicalWriter::put(std::string_view text) {
  put_to(destination(), text);
}

void CanonicalWriter::flush_sink() {
  if (pending_.empty()) return;
  sink_(pending_);
  pending_.clear();
}

void CanonicalWriter::before_value() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  // Only arrays put commas here; an object's commas are written when its members are put out in
  // name order.
  if (!f.object && f.index > 0) put(",");
}

// Each object frame adds the name of its current member and each array frame adds its current
// index. Reports call this between before_value and value_done, while that member or index is
// still the current one.
std::string CanonicalWriter::path() const {
  if (depth_ == 0) return "(root)";
  std::string out;
  for (std::size_t d = 0; d < depth_; ++d) {
    const Frame& f = frames_[d];
    if (f.object) {
      if (!out.empty()) out += '.';
      out += f.members.back().name;
    } else {
      out += '[' + std::to_string(f.index) + ']';
    }
  }
  return out;
}

void CanonicalWriter::report(std::string error) {
  if (depth_ == 0) {
    if (!root_error_) root_error_ = std::move(error);
    return;
  }
  Frame& f = frames_[depth_ - 1];
  // Only the first error per slot is kept. In an object the slot is per member, because members
  // are later reordered by name; in an array it is per frame, because elements keep their order.
  std::optional<std::string>& slot = f.object ? f.members.back().error : f.error;
  if (!slot) slot = std::move(error);
}

void CanonicalWriter::value_done() {
  if (depth_ == 0) {
    done_ = true;
    return;
  }
  Frame& f = frames_[depth_ - 1];
  if (!f.object) {
    ++f.index;
    return;
  }
  Member& m = f.members.back();
  // A member's text is the buffer span from begin to end. A directly streamed member leaves an
  // empty span, since its text went to pending_.
  m.end = f.buffer.size();
  if (f.direct) {
    if (f.member_direct) {
      ++next_name_;
      f.member_direct = false;
    }
    flush_ready();
  }
}

// Writes the buffered top-level members whose turn has come.
void CanonicalWriter::flush_ready() {
  Frame& f = frames_[0];
  // Stops at the first name whose member has not arrived, and stops entirely once missed_names_ is
  // set. With names a, b, c arriving as c, a, b: c is buffered, a and b stream directly, and then
  // c is written from the buffer.
  while (!missed_names_ && next_name_ < names_->size()) {
    const std::string& name = (*names_)[next_name_];
    auto it = std::ranges::find_if(f.members, [&](const Member& m) { return m.name == name; });
    if (it == f.members.end()) return;
    if (next_name_ > 0) put_to(nullptr, ",");
    std::string key;
    append_canonical_string(key, name);
    key += ':';
    put_to(nullptr, key);
    put_to(nullptr, std::string_view(f.buffer).substr(it->begin, it->end - it->begin));
    ++next_name_;
  }
}

void CanonicalWriter::start_frame(bool object) {
  std::string* out = destination();
  // Frames are reused per depth: only a depth not reached before adds one, and clearing keeps
  // buffer capacity for the next container there.
  if (frames_.size() == depth_) frames_.emplace_back();
  Frame& f = frames_[depth_];
  f.object = object;
  f.direct = object && depth_ == 0 && names_.has_value();
  f.member_direct = false;
  f.out = out;
  f.index = 0;
  f.error.reset();
  f.members.clear();
  f.buffer.clear();
  ++depth_;
  // A buffered object writes its '{' in write_members, once its members can be sorted.
  if (!object || f.direct) put_to(out, object ? "{" : "[");
}

void CanonicalWriter::write_members(Frame& f, std::string* out) {
  std::vector<std::size_t>& order = f.order;
  order.resize(f.members.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps members with equal names in arrival order, so skipping each one followed by
  // the same name keeps the last: {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return f.members[a].name < f.members[b].name; });
  std::string& to = out != nullptr ? *out : pending_;
  to += '{';
  bool first = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Member& m = f.members[order[i]];
    // A name written twice keeps its last value, as the parsed tree does.
    if (i + 1 < order.size() && f.members[order[i + 1]].name == m.name) continue;
    if (!first) to += ',';
    first = false;
    append_canonical_string(to, m.name);
    to += ':';
    to.append(f.buffer, m.begin, m.end - m.begin);
  }
  to += '}';
  if (out == nullptr && pending_.size() >= kSinkBlock) flush_sink();
}

bool CanonicalWriter::scalar(std::string_view text) {
  if (skipping_ > 0) return true;
  // skip_next_value_ drops the one value after a skipped top-level name; skipping_ counts the
  // containers still open inside such a value.
  if (skip_next_value_) {
    skip_next_value_ = false;
    return true;
  }
  before_value();
  put(text);
  value_done();
  return true;
}

bool CanonicalWriter::null() {
  return scalar("null");
}

bool CanonicalWriter::boolean(bool v) {
  return scalar(v ? "true" : "false");
}

bool CanonicalWriter::number_integer(Json::number_integer_t v) {
  std::array<char, 24> buf{};
  return scalar(number_text(buf, v));
}

bool CanonicalWriter::number_unsigned(Json::number_unsigned_t v) {
  std::array<char, 24> buf{};
  return scalar(number_text(buf, v));
}

bool CanonicalWriter::number_float(Json::number_float_t v, const std::string& text) {
  // An integer too long for 64 bits is written with the digits it was written with.
  if (is_integer_text(text)) return scalar(text);
  if (skipping_ > 0) return true;
  if (skip_next_value_) {
    skip_next_value_ = false;
    return true;
  }
  before_value();
  // Nothing is written for the float; the error is recorded at its place instead, and result()
  // returns it.
  report(rules_.float_prefix + path() + " is a float (" + Json(v).dump() + ")" + rules_.float_suffix);
  value_done();
  return true;
}

// The parser refuses text that is not UTF-8, so strings need no check here.
bool CanonicalWriter::string(std::string& v) {
  if (skipping_ > 0) return true;
  if (skip_next_value_) {
    skip_next_value_ = false;
    return true;
  }
  before_value();
  std::string* out = destination();
  append_canonical_string(out != nullptr ? *out : pending_, v);
  if (out == nullptr && pending_.size() >= kSinkBlock) flush_sink();
  value_done();
  return true;
}

bool CanonicalWriter::binary(Json::binary_t& /*v*/) {
  if (skipping_ > 0) return true;
  if (skip_next_value_) {
    skip_next_value_ = false;
    return true;
  }
  before_value();
  report("cannot canonicalize: a value at " + path() + " is not JSON");
  value_done();
  return true;
}

bool CanonicalWriter::start_object(std::size_t /*n*/) {
  if (skipping_ > 0 || skip_next_value_) {
    skip_next_value_ = false;
    ++skipping_;
    return true;
  }
  before_value();
  start_frame(true);
  return true;
}

bool CanonicalWriter::start_array(std::size_t /*n*/) {
  if (skipping_ > 0 || skip_next_value_) {
    skip_next_value_ = false;
    ++skipping_;
    return true;
  }
  before_value();
  start_frame(false);
  return true;
}

bool CanonicalWriter::key(std::string& v) {
  if (skipping_ > 0) return true;
  Frame& f = frames_[depth_ - 1];
  // depth_ == 1 means the root frame is the innermost one, so the skip rule applies only to names
  // in the root object.
  if (depth_ == 1 && std::ranges::find(rules_.skip_top_level, v) != rules_.skip_top_level.end()) {
    skip_next_value_ = true;
    return true;
  }
  if (f.direct) {
    const bool repeated = std::ranges::any_of(f.members, [&](const Member& m) { return m.name == v; });
    // A repeated name, or one the scan did not find, sets missed_names_. After that no member
    // streams directly and flush_ready writes nothing more.
    if (repeated || !std::ranges::binary_search(*names_, v)) missed_names_ = true;
    f.member_direct = !missed_names_ && next_name_ < names_->size() && (*names_)[next_name_] == v;
    if (f.member_direct) {
      if (next_name_ > 0) put_to(nullptr, ",");
      std::string key;
      append_canonical_string(key, v);
      key += ':';
      put_to(nullptr, key);
    }
  }
  // begin and end both start at the buffer's current size; value_done moves end once the value is
  // written.
  f.members.push_back(Member{v, f.buffer.size(), f.buffer.size(), std::nullopt});
  return true;
}

namespace {

// The first error of an object's members in byte order of their names, a repeated name counting
// by its last value.
std::optional<std::string> first_error(const auto& members) {
  // Indices are ordered as in write_members, so the chosen error belongs to the first member
  // written out.
  std::vector<std::size_t> order(members.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return members[a].name < members[b].name; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && members[order[i + 1]].name == members[order[i]].name) continue;
    if (members[order[i]].error) return members[order[i]].error;
  }
  return std::nullopt;
}

}  // namespace

bool CanonicalWriter::end_object() {
  if (skipping_ > 0) {
    --skipping_;
    return true;
  }
  Frame& f = frames_[depth_ - 1];
  std::optional<std::string> error;
  if (f.direct) {
    std::vector<std::string> seen;
    for (const Member& m : f.members) seen.push_back(m.name);
    std::ranges::sort(seen);
    // Also catches names the scan found that never arrived as members.
    if (seen != *names_) missed_names_ = true;
    put_to(nullptr, "}");
  } else {
    write_members(f, f.out);
  }
  bool any_error = std::ranges::any_of(f.members, [](const Member& m) { return m.error.has_value(); });
  if (any_error) error = first_error(f.members);
  // depth_ drops before report, so the error lands on the parent's current member or array slot.
  --depth_;
  if (error) report(std::move(*error));
  value_done();
  return true;
}

bool CanonicalWriter::end_array() {
  if (skipping_ > 0) {
    --skipping_;
    return true;
  }
  Frame& f = frames_[depth_ - 1];
  put_to(f.out, "]");
  std::optional<std::string> error = std::move(f.error);
  --depth_;
  if (error) report(std::move(*error));
  value_done();
  return true;
}

Status CanonicalWriter::result() {
  // Pending text reaches the sink before the error is checked, so the sink has all the text even
  // when an error is returned.
  flush_sink();
  if (root_error_) return fail(*root_error_);
  return {};
}

}  // namespace vey
