#pragma once
// The depot digest: "0x" and the SHA-256, in lower-case hex, of a depot's canonical JSON — the
// bytes32 a notary commits to. "notary" and "signature" at the top level are left out, so signing
// a depot does not change what was signed.
#include <memory>
#include <string>
#include <string_view>

#include "vey/core/canonical_stream.h"
#include "vey/core/json_text.h"
#include "vey/core/result.h"

namespace vey::depot {

// Compact JSON with no white space, members in byte order of their names, integers in decimal,
// strings with \" \\ \b \f \n \r \t and \u00xx for other control characters and raw UTF-8 for
// everything else. Fails on the first float, naming where it is.
Result<std::string> canonical_json(const Json& value);

// "0x" + 64 lower-case hex digits over canonical_json of the value without its top-level
// "notary" and "signature". The canonical text is streamed into the hash, never held whole.
Result<std::string> depot_digest(const Json& value);

// The digest taken while a depot's text is parsed, never holding the document: hand events() to
// parse_json_events (json_events.h), or to a handler that passes them on, then call finish.
class TextDigest {
 public:
  explicit TextDigest(std::string_view text);
  ~TextDigest();
  TextDigest(const TextDigest&) = delete;
  TextDigest& operator=(const TextDigest&) = delete;

  CanonicalWriter& events();
  // The digest, as depot_digest gives it for the parsed document, once the whole text parsed.
  Result<std::string> finish();

 private:
  struct State;
  std::string_view text_;
  std::unique_ptr<State> state_;
};

// The digest of a depot's text: the parser's sentence when it is not JSON (the outer error), else
// as depot_digest gives it.
Result<Result<std::string>> depot_text_digest(std::string_view text);

}  // namespace vey::depot
