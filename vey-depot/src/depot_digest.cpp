#include "vey/depot/depot_digest.h"

#include "vey/core/canonical_json.h"
#include "vey/vault/sha256.h"

namespace vey::depot {
namespace {

// Collects small pieces into 64 KiB before they reach the hash.
class HashSink {
 public:
  void operator()(std::string_view piece) {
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

}  // namespace vey::depot
