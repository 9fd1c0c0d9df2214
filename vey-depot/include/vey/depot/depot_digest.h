#pragma once
// The depot digest: "0x" and the SHA-256, in lower-case hex, of a depot's canonical JSON — the
// bytes32 a notary commits to. "notary" and "signature" at the top level are left out, so signing
// a depot does not change what was signed.
#include <string>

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

}  // namespace vey::depot
