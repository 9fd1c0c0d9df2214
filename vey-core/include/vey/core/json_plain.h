#pragma once
// A quick reader for the plain JSON that large documents are made of, giving the same events as
// the JSON library's parser (json_events.h) several times faster. It never decides anything the
// library would decide otherwise: at the first thing it does not handle itself — any error, a
// fraction or exponent, an integer past 64 bits, nesting past the limit — it gives up, and the
// caller reads the text again with parse_json_events (with fresh handlers), which has the last word.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vey/core/json_text.h"

namespace vey {
namespace detail {

template <class Handler>
class PlainReader {
 public:
  PlainReader(std::string_view text, Handler& handler)
      : p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

  // True when the whole text was read and every event handed over.
  bool run() {
    if (!value(0)) return false;
    space();
    return p_ == end_;
  }

 private:
  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool value(std::size_t depth) {
    space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string_token() && h_.string(buffer_);
      case 't':
        return literal("true") && h_.boolean(true);
      case 'f':
        return literal("false") && h_.boolean(false);
      case 'n':
        return literal("null") && h_.null();
      default:
        return number();
    }
  }

  bool object(std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    if (!h_.start_object(static_cast<std::size_t>(-1))) return false;
    space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return h_.end_object();
    }
    for (;;) {
      space();
      if (p_ == end_ || *p_ != '"' || !string_token() || !h_.key(buffer_)) return false;
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (!value(depth)) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return h_.end_object();
    }
  }

  bool array(std::size_t depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    if (!h_.start_array(static_cast<std::size_t>(-1))) return false;
    space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return h_.end_array();
    }
    for (;;) {
      if (!value(depth)) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return h_.end_array();
    }
  }

  // Integers only, and only those that fit in 64 bits, as the library hands them over.
  bool number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'))) return false;
    // Negative integers go to the handler signed, the others unsigned, as the library does.
    if (*start == '-') return integer<std::int64_t>(start, [this](std::int64_t n) { return h_.number_integer(n); });
    return integer<std::uint64_t>(start, [this](std::uint64_t n) { return h_.number_unsigned(n); });
  }

  // The digits from `start` to p_ as an Int handed to `take`; false when they do not fit.
  template <class Int, class Take>
  bool integer(const char* start, Take take) {
    Int n = 0;
    auto [at, ec] = std::from_chars(start, p_, n);
    return ec == std::errc() && at == p_ && take(n);
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool code_unit(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex(p_[i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }

  void append_code_point(unsigned c) {
    if (c < 0x80) {
      buffer_ += static_cast<char>(c);
    } else if (c < 0x800) {
      buffer_ += static_cast<char>(0xC0 | (c >> 6));
      buffer_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buffer_ += static_cast<char>(0xE0 | (c >> 12));
      buffer_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buffer_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buffer_ += static_cast<char>(0xF0 | (c >> 18));
      buffer_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buffer_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buffer_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // One UTF-8 sequence of two or more bytes, well formed as RFC 3629 has it, copied as it is.
  bool multibyte() {
    const auto b0 = static_cast<unsigned char>(*p_);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    const auto b1 = static_cast<unsigned char>(p_[1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t i = 2; i < n; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    buffer_.append(p_, n);
    p_ += n;
    return true;
  }

  bool escape() {
    if (end_ - p_ < 2) return false;
    const char c = p_[1];
    p_ += 2;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        buffer_ += c;
        return true;
      case 'b':
        buffer_ += '\b';
        return true;
      case 'f':
        buffer_ += '\f';
        return true;
      case 'n':
        buffer_ += '\n';
        return true;
      case 'r':
        buffer_ += '\r';
        return true;
      case 't':
        buffer_ += '\t';
        return true;
      case 'u': {
        unsigned c1 = 0;
        if (!code_unit(c1)) return false;
        if (c1 >= 0xDC00 && c1 <= 0xDFFF) return false;
        if (c1 >= 0xD800 && c1 <= 0xDBFF) {
          unsigned c2 = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!code_unit(c2) || c2 < 0xDC00 || c2 > 0xDFFF) return false;
          c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
        }
        append_code_point(c1);
        return true;
      }
      default:
        return false;
    }
  }

  // The string at p_ (its opening quote) decoded into buffer_.
  bool string_token() {
    ++p_;
    buffer_.clear();
    for (;;) {
      const char* run = p_;
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++p_;
      }
      buffer_.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\' ? !escape() : !multibyte()) return false;
    }
  }

  const char* p_;
  const char* end_;
  Handler& h_;
  std::string buffer_;
};

}  // namespace detail

// Reads `text` into `handler` when it is plain JSON; false when it gave up, the handler having
// then seen only part of the events.
template <class Handler>
bool read_plain_json(std::string_view text, Handler& handler) {
  return detail::PlainReader<Handler>(text, handler).run();
}

}  // namespace vey
