/*
 * Checks a manifest's publisher signature. It builds a fixed text from the manifest's fields,
 * recovers the signing address from `publisher_sig` over that text, and compares the result with
 * the claimed `publisher_address`. The outcome is a PublisherCheck, which `text()` turns into a
 * one-line description.
 */
#include "vey/depot/publisher.h"

#include "vey/core/text.h"
#include "vey/vault/personal_sign.h"

namespace vey::depot {
namespace {

// A signature field as read: trimmed, and empty counts as absent.
std::optional<std::string> field(const Json& document, std::string_view name) {
  // Both signature members are read through this helper, so a blank or whitespace-only value
  // counts the same as a missing one.
  auto value = string_member(document, name);
  if (!value) return std::nullopt;
  std::string trimmed(trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// This text is what gets signed. Changing a prefix, the field order or the newlines makes every
// existing signature recover a different address. There is no newline after the last line.
std::string publisher_statement(const Manifest& manifest) {
  std::string text = "vey-manifest-v1\n";
  text += "slug:" + manifest.slug + "\n";
  text += "name:" + manifest.name + "\n";
  text += "publisher:" + manifest.publisher + "\n";
  text += "repo:" + manifest.repo + "\n";
  text += std::string("source_required:") + (manifest.source_required ? "true" : "false");
  return text;
}

std::string PublisherCheck::text() const {
  switch (kind) {
    case Kind::unsigned_manifest:
      return "unsigned";
    case Kind::signed_manifest:
      return "signed by " + address;
    case Kind::mismatch:
      return "SIGNATURE MISMATCH — claims " + address + ", signed by " + recovered;
    case Kind::unreadable:
      return "signature unreadable — " + reason;
  }
  return "unsigned";
}

PublisherCheck publisher_check(const Manifest& manifest) {
  using Kind = PublisherCheck::Kind;
  auto address = field(manifest.document, "publisher_address");
  auto signature = field(manifest.document, "publisher_sig");
  // A manifest with neither member gets a value-initialized PublisherCheck.
  if (!address && !signature) return {};
  if (!address) {
    return {Kind::unreadable, "", "", "carries publisher_sig but names no publisher_address"};
  }
  if (!signature) {
    return {Kind::unreadable, "", "", "names publisher_address but carries no publisher_sig"};
  }
  auto recovered = vault::recover_signer(publisher_statement(manifest), *signature);
  // A signature the vault cannot recover from is reported as unreadable, with the vault's own
  // error as the reason.
  if (!recovered) return {Kind::unreadable, "", "", recovered.error()};
  // The addresses are compared without regard to case. On a match the recovered address is stored.
  if (equals_ignoring_case(*recovered, *address)) return {Kind::signed_manifest, *recovered, "", ""};
  // The claimed address goes in `address` and the actual signer in `recovered`, which is the order
  // `text()` prints them in.
  return {Kind::mismatch, *address, *recovered, ""};
}

}  // namespace vey::depot
