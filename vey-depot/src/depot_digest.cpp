/*
 * Turns a depot document, either a parsed Json value or raw text, into a "0x"-prefixed hex SHA-256
 * of its canonical JSON. The canonical pieces stream through HashSink, so the whole string is
 * never built. For text, TextDigest feeds a CanonicalWriter from the quick plain reader and falls
 * back to the full JSON parser when that reader gives up. If the writer reports missed names,
 * finish reads the text again without guessed top-level names. All events must reach events()
 * before finish() is called.
 */
#include "vey/depot/depot_digest.h"

#include "vey/core/canonical_json.h"
#include "vey/core/json_events.h"
#include "vey/core/json_plain.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {

// Collects small pieces into 64 KiB before they reach the hash.
class HashSink {
 public:
  void operator()(std::string_view piece) {
    // Flushing first keeps bytes in order: a 60 KiB buffer followed by a 10 KiB piece is hashed
    // before that piece is appended.
    if (buffer_.size() + piece.size() > kFlush) flush();
    if (piece.size() >= kFlush) {
      hash_.update(piece);
    } else {
      buffer_.append(piece);
    }
  }
  std::string finish() {
    flush();
    return "0x" + vault::to_hex(hash_.finish());
  }

 private:
  static constexpr std::size_t kFlush = 64 * 1024;
  void flush() {
    hash_.update(buffer_);
    buffer_.clear();
  }
  vault::Sha256 hash_;
  std::string buffer_ = std::string();
};

const CanonicalJsonRules& digest_rules(bool skip_signatures) {
  static const CanonicalJsonRules plain{{}, "depot field ", "; the digest accepts integers and strings only"};
  static const CanonicalJsonRules signed_depot{
      {"notary", "signature"}, "depot field ", "; the digest accepts integers and strings only"};
  return skip_signatures ? signed_depot : plain;
}

}  // namespace

Result<std::string> canonical_json(const Json& value) {
  return vey::canonical_json(value, digest_rules(false));
}

Result<std::string> depot_digest(const Json& value) {
  HashSink sink;
  JsonSink pieces = [&sink](std::string_view piece) { sink(piece); };
  if (auto ok = write_canonical_json(value, pieces, digest_rules(true)); !ok) return fail(ok.error());
  return sink.finish();
}

struct TextDigest::State {
  State(std::optional<std::vector<std::string>> names)
      : pieces([this](std::string_view piece) { sink(piece); }), writer(pieces, digest_rules(true), std::move(names)) {}
  HashSink sink;
  JsonSink pieces;
  CanonicalWriter writer;
};

TextDigest::TextDigest(std::string_view text) : text_(text), state_(std::make_unique<State>(top_level_names(text))) {}

TextDigest::~TextDigest() = default;

CanonicalWriter& TextDigest::events() {
  return state_->writer;
}

Result<std::string> TextDigest::finish() {
  if (state_->writer.missed_names()) {
    // The quick look at the top-level names was wrong about this text: write it again, holding
    // every top-level member until the end.
    state_ = std::make_unique<State>(std::nullopt);
    if (!read_plain_json(text_, state_->writer)) {
      // A fresh State again, because the plain reader may have fed part of the text into the
      // writer before giving up.
      state_ = std::make_unique<State>(std::nullopt);
      if (auto parsed = parse_json_events(text_, state_->writer); !parsed) return fail(parsed.error());
    }
  }
  if (auto ok = state_->writer.result(); !ok) return fail(ok.error());
  return state_->sink.finish();
}

// The outer Result carries a parse failure; the inner one carries the digest or the writer's
// error.
Result<Result<std::string>> depot_text_digest(std::string_view text) {
  {
    TextDigest quick(text);
    if (read_plain_json(text, quick.events())) return quick.finish();
  }
  // The quick reader gave up somewhere: the JSON library reads it all again and has the last word.
  TextDigest digest(text);
  if (auto parsed = parse_json_events(text, digest.events()); !parsed) return fail(parsed.error());
  return digest.finish();
}

}  // namespace vey::depot
