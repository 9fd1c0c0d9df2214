/*
 * Tests the publisher signature check. publisher_statement renders a fixed line-based text from a
 * parsed manifest, and a test signs that text with a known key. publisher_check then reads
 * publisher_address and publisher_sig back and sorts the result into unsigned, unreadable, signed
 * or mismatch. signed_document signs first and only then adds the two fields, which the statement
 * leaves out.
 */
#include "vey/depot/publisher.h"

#include <gtest/gtest.h>

#include "vey/core/text.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/private_key.h"

namespace vey::depot {
namespace {

// web3's documented test key; its address is 0x2c7536E3605D9C16a7a3D7b1898e529396a65c23.
vault::PrivateKey publisher_key() {
  return *vault::PrivateKey::from_bytes(
      *hex_decode("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"));
}

// A parse failure is recorded without stopping the test, and an empty Manifest is returned
// instead, so later checks fail visibly rather than reading an absent value.
Manifest parse(Json doc) {
  auto m = parse_manifest(doc);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m.value_or(Manifest{});
}

Json base_document() {
  return Json{{"slug", "lantern"},
              {"name", "Lantern Keep"},
              {"publisher", "Moth & Wick"},
              {"repo", "https://git.example.org/lantern"},
              {"source_required", false}};
}

// A manifest signed over its own statement, naming the signer as `claimed`.
Json signed_document(Json doc, const std::string& claimed) {
  auto sig = vault::personal_sign(publisher_key(), publisher_statement(parse(doc)));
  doc["publisher_address"] = claimed;
  doc["publisher_sig"] = *sig;
  return doc;
}

TEST(PublisherStatement, ExactTextAndDefaults) {
  EXPECT_EQ(publisher_statement(parse(base_document())),
            "vey-manifest-v1\nslug:lantern\nname:Lantern Keep\npublisher:Moth & Wick\n"
            "repo:https://git.example.org/lantern\nsource_required:false");
  // Defaults show in the statement: name falls back to the slug, a missing publisher and repo are
  // empty, and source_required is true.
  EXPECT_EQ(publisher_statement(parse(Json{{"slug", "bare"}})),
            "vey-manifest-v1\nslug:bare\nname:bare\npublisher:\nrepo:\nsource_required:true");
}

// A non-string sig counts as unsigned, and a lone sig or a blank one is unreadable. A sig of four
// hex characters is refused by its length. Whitespace around the address and the signature is
// trimmed before checking. A lower-case claimed address still reports the key's own address in the
// signed text.
TEST(PublisherCheck, FourOutcomes) {
  const std::string address = publisher_key().address();
  const std::string lower = to_lower_ascii(address);

  struct Case {
    Json document;
    PublisherCheck::Kind kind;
    std::string text;
  };
  Json renamed = signed_document(base_document(), lower);
  renamed["name"] = "Lantern Keep II";
  Json spaced = signed_document(base_document(), "  " + lower + "  ");
  spaced["publisher_sig"] = "\t" + spaced["publisher_sig"].get<std::string>() + " ";
  Json blank_sig = base_document();
  blank_sig["publisher_address"] = lower;
  blank_sig["publisher_sig"] = "   ";
  Json short_sig = base_document();
  short_sig["publisher_address"] = lower;
  short_sig["publisher_sig"] = "0x1234";
  Json wrong_type = base_document();
  wrong_type["publisher_sig"] = 12;
  Json only_sig = signed_document(base_document(), lower);
  only_sig.erase("publisher_address");

  const std::vector<Case> cases = {
      {base_document(), PublisherCheck::Kind::unsigned_manifest, "unsigned"},
      {wrong_type, PublisherCheck::Kind::unsigned_manifest, "unsigned"},
      {only_sig, PublisherCheck::Kind::unreadable,
       "signature unreadable — carries publisher_sig but names no publisher_address"},
      {blank_sig, PublisherCheck::Kind::unreadable,
       "signature unreadable — names publisher_address but carries no publisher_sig"},
      {short_sig, PublisherCheck::Kind::unreadable,
       "signature unreadable — a signature is 65 bytes (130 hex characters); that was 4"},
      {signed_document(base_document(), lower), PublisherCheck::Kind::signed_manifest, "signed by " + address},
      {spaced, PublisherCheck::Kind::signed_manifest, "signed by " + address},
  };
  for (const auto& [document, kind, text] : cases) {
    PublisherCheck check = publisher_check(parse(document));
    EXPECT_EQ(check.kind, kind) << document.dump();
    EXPECT_EQ(check.text(), text);
  }

  // Changing the name after signing: the signature now recovers some other key.
  PublisherCheck check = publisher_check(parse(renamed));
  ASSERT_EQ(check.kind, PublisherCheck::Kind::mismatch);
  EXPECT_EQ(check.address, lower);
  // Changing a signed field changes the statement, so recovery yields another address while the
  // claimed one stays as written.
  EXPECT_NE(to_lower_ascii(check.recovered), lower);
  EXPECT_EQ(check.text(), "SIGNATURE MISMATCH — claims " + lower + ", signed by " + check.recovered);
  EXPECT_TRUE(check.is_trouble());
}

}  // namespace
}  // namespace vey::depot
