#pragma once
// Publisher statements: the fixed text a publisher signs for its manifest, and the check that
// tells whether a manifest is unsigned, signed, mismatched or unreadable.
#include <string>

#include "vey/depot/manifest.h"

namespace vey::depot {

// The exact text a publisher signs (no trailing newline), built from the parsed manifest.
std::string publisher_statement(const Manifest& manifest);

struct PublisherCheck {
  enum class Kind { unsigned_manifest, signed_manifest, mismatch, unreadable };
  Kind kind = Kind::unsigned_manifest;
  std::string address;    // signed: the recovered address; mismatch: the claimed one
  std::string recovered;  // mismatch: the recovered address
  std::string reason;     // unreadable

  bool is_trouble() const { return kind == Kind::mismatch || kind == Kind::unreadable; }
  // "unsigned", "signed by {address}", "SIGNATURE MISMATCH — …", "signature unreadable — …".
  std::string text() const;
};

// Never fails: every problem is a mismatch or an unreadable result.
PublisherCheck publisher_check(const Manifest& manifest);

}  // namespace vey::depot
