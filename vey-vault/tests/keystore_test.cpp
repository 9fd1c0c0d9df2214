/*
 * Tests reading, unlocking and creating version-3 Web3 Secret Storage keystore files. Files from
 * other tools must unlock to their stated addresses. Scrypt parameters are checked at their
 * bounds. Each reading rule is made to fail by damaging a known-good document that the fixture
 * builds, and its exact error text is compared. Created files are checked for mode, layout and
 * refusal to overwrite. The keystore path is resolved from environment variables, and UUID version
 * and variant bits are checked. Each test works inside its own Sandbox directory.
 */
#include "vey/vault/keystore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "../src/keystore_crypto.h"
#include "test_keys.h"
#include "vey/core/files.h"
#include "vey/core/text.h"
#include "vey/testing/sandbox.h"

namespace vey::vault {
namespace {

using testing::key_from_hex;
using vey::testing::Sandbox;

// This is the cost every keystore made in this file is encrypted with. Its three numbers match the
// first case ParameterBounds expects derive_key to accept.
constexpr ScryptCost kLight{2, 8, 1};

// go-ethereum's light test files: N = 2 and N = 8, p = 16.
constexpr std::string_view kVeryLight = R"({
  "address": "45dea0fb0bba44f4fcf290bba71fd57d7117cbb8",
  "crypto": {
    "cipher": "aes-128-ctr",
    "ciphertext": "b87781948a1befd247bff51ef4063f716cf6c2d3481163e9a8f42e1f9bb74145",
    "cipherparams": {"iv": "dc4926b48a105133d2f16b96833abf1e"},
    "kdf": "scrypt",
    "kdfparams": {"dklen": 32, "n": 2, "p": 1, "r": 8,
                  "salt": "004244bbdc51cadda545b1cfa43cff9ed2ae88e08c61f1479dbb45410722f8f0"},
    "mac": "39990c1684557447940d4c69e06b1b82b2aceacb43f284df65c956daf3046b85"
  },
  "id": "ce541d8d-c79b-40f8-9f8c-20f59616faba",
  "version": 3
})";

// The passphrase is "foobar". The capitalised variant is made by text replacement on this string,
// so it must keep the "crypto", "cb6644" and "0d6769" fragments.
constexpr std::string_view kGethAaa =
    R"({"address":"f466859ead1932d743d622cb74fc058882e8648a","crypto":{"cipher":"aes-128-ctr","ciphertext":"cb664472deacb41a2e995fa7f96fe29ce744471deb8d146a0e43c7898c9ddd4d","cipherparams":{"iv":"dfd9ee70812add5f4b8f89d0811c9158"},"kdf":"scrypt","kdfparams":{"dklen":32,"n":8,"p":16,"r":8,"salt":"0d6769bf016d45c479213990d6a08d938469c4adad8a02ce507b4a4e7b7739f1"},"mac":"bac9af994b15a45dd39669fc66f9aa8a3b9dd8c22cb16e4d8d7ea089d0f1a1a9"},"id":"472e8b3d-afb6-45b5-8111-72c89895099a","version":3})";

// A key of 31 bytes: its MAC holds for "foo", so the length check is what refuses it.
constexpr std::string_view kThirtyOneByteKey = R"({
  "crypto": {
    "cipher": "aes-128-ctr",
    "cipherparams": {"iv": "e0c41130a323adc1446fc82f724bca2f"},
    "ciphertext": "9517cd5bdbe69076f9bf5057248c6c050141e970efa36ce53692d5d59a3984",
    "kdf": "scrypt",
    "kdfparams": {"dklen": 32, "n": 2, "r": 8, "p": 1,
                  "salt": "711f816911c92d649fb4c84b047915679933555030b3552c1212609b38208c63"},
    "mac": "d5e116151c6aa71470e67a7d42c9620c75c4d23229847dcc127794f0732b0db5"
  },
  "id": "fecfc4ce-e956-48fd-953b-30f8b52ed66c",
  "version": 3
})";

// The Web3 Secret Storage example: N = 2^18 with r = 1 breaks scrypt's N < 2^(16·r).
constexpr std::string_view kWeb3Example = R"({
  "crypto": {
    "cipher": "aes-128-ctr",
    "cipherparams": {"iv": "83dbcc02d8ccb40e466191a123791e0e"},
    "ciphertext": "d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c",
    "kdf": "scrypt",
    "kdfparams": {"dklen": 32, "n": 262144, "r": 1, "p": 8,
                  "salt": "ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19"},
    "mac": "2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097"
  },
  "id": "3198bc9c-6672-5ab3-d995-4942343ae5b6",
  "version": 3
})";

// A parse failure is recorded but does not stop the test; an empty Json is returned instead.
Json parse(std::string_view text) {
  auto j = parse_json(text);
  EXPECT_TRUE(j.has_value());
  return j.value_or(Json());
}

// Writes text to ks.json in the sandbox, opens it and unlocks it with pass. Besides the failure it
// checks that no key was kept. It returns the error text, or an empty string if the unlock
// succeeded after all.
std::string unlock_error(const Sandbox& box, std::string_view text, std::string_view pass) {
  LocalAccount account = LocalAccount::open(box.write("ks.json", text));
  auto unlocked = account.unlock(pass);
  EXPECT_FALSE(unlocked.has_value()) << text;
  EXPECT_FALSE(account.key.has_value());
  return unlocked ? std::string() : unlocked.error();
}

TEST(KeystoreVectors, FilesFromOtherToolsUnlock) {
  Sandbox box;
  struct Case {
    std::string text;
    std::string passphrase;
    std::string address;
  };
  // The second is written the way other libraries write it: "Crypto" and "0x"-prefixed hex.
  std::string capitalised = std::string(kGethAaa);
  // 8 is the length of "crypto" with its quotes; 7 is a quote plus the six digits replaced below.
  // Those digits begin the ciphertext and then the salt.
  capitalised.replace(capitalised.find("\"crypto\""), 8, "\"Crypto\"");
  capitalised.replace(capitalised.find("\"cb6644"), 7, "\"0xcb6644");
  capitalised.replace(capitalised.find("\"0d6769"), 7, "\"0x0d6769");
  const Case cases[] = {
      {std::string(kVeryLight), "", "0x45dea0fb0bba44f4fcf290bba71fd57d7117cbb8"},
      {std::string(kGethAaa), "foobar", "0xf466859ead1932d743d622cb74fc058882e8648a"},
      {capitalised, "foobar", "0xf466859ead1932d743d622cb74fc058882e8648a"},
  };
  // The address is read on open, before unlocking. After unlock, the key's address must agree with
  // it, and touched_at must be set.
  for (const auto& [text, passphrase, address] : cases) {
    LocalAccount account = LocalAccount::open(box.write("ks.json", text));
    ASSERT_TRUE(account.address.has_value());
    EXPECT_EQ(to_lower_ascii(*account.address), address);
    auto unlocked = account.unlock(passphrase);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error();
    ASSERT_TRUE(account.key.has_value());
    EXPECT_EQ(to_lower_ascii(account.key->address()), address);
    EXPECT_EQ(account.address, account.key->address());
    EXPECT_TRUE(account.touched_at.has_value());

    // Appending one character to the passphrase must fail at the MAC for every file.
    EXPECT_EQ(unlock_error(box, text, passphrase + "x"), "wrong passphrase (the file's MAC does not match)");
  }
}

TEST(KeystoreVectors, ThirtyOneByteKeyFailsAfterTheMac) {
  Sandbox box;
  // With "foo" the MAC holds, so the length check produces the error. With "bar" the MAC fails
  // first, which shows the MAC is checked before the key length.
  EXPECT_EQ(unlock_error(box, kThirtyOneByteKey, "foo"), "the ciphertext is 31 bytes; a secp256k1 key is 32");
  EXPECT_EQ(unlock_error(box, kThirtyOneByteKey, "bar"), "wrong passphrase (the file's MAC does not match)");
}

TEST(KeystoreVectors, Web3ExampleIsRefusedYetItsMacAndCipherHold) {
  Sandbox box;
  // 16·r with r = 1 is 16, and 2^18 is not below 2^16, so derivation is refused before any MAC
  // check.
  std::string error = unlock_error(box, kWeb3Example, "testpassword");
  EXPECT_TRUE(error.starts_with("bad scrypt parameters: ")) << error;

  // With its published derived key, the MAC and the AES-CTR steps reproduce its numbers.
  DerivedKey dk;
  // Starting from the published derived key skips scrypt, which this code refuses for these
  // parameters, and tests the remaining steps alone.
  auto dk_bytes = hex_decode("fac192ceb5fd772906bea3e118a69e8bbb5cc24229e20d8766fd298291bba6bd");
  std::copy(dk_bytes->begin(), dk_bytes->end(), dk.bytes.begin());
  std::string ciphertext = *hex_decode("d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c");
  Digest32 mac = keystore_mac(dk, ciphertext);
  EXPECT_EQ(hex_encode({reinterpret_cast<const char*>(mac.data()), mac.size()}),
            "2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097");
  auto plain = aes128_ctr(dk, *hex_decode("83dbcc02d8ccb40e466191a123791e0e"), ciphertext);
  ASSERT_TRUE(plain.has_value());
  // This is the same key whose address the address test checks against the published lower-case
  // form.
  EXPECT_EQ(hex_encode(*plain), "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d");
}

TEST(KeystoreScrypt, ParameterBounds) {
  DerivedKey dk;
  struct Case {
    std::uint64_t n, r, p;
    bool ok;
  };
  // 2^16 with r = 1 fails N < 2^(16·r) and 2^15 passes it. A zero r or p is refused. r·p = 2^30 is
  // refused. N = 2^62 with r = 8 would need 128·r·N = 2^72 bytes, more than 64 bits can count.
  const Case cases[] = {
      {2, 8, 1, true},  {1ULL << 16, 1, 1, false},          {1ULL << 15, 1, 1, true},  {2, 0, 1, false},
      {2, 1, 0, false}, {2, 1ULL << 15, 1ULL << 15, false}, {1ULL << 62, 8, 1, false},
  };
  for (const auto& [n, r, p, ok] : cases) {
    auto derived = derive_key("pw", "salt", n, r, p, dk);
    EXPECT_EQ(derived.has_value(), ok) << n << " " << r << " " << p;
    if (!derived) {
      // Every refusal must use the same prefix, whatever the rule that caught it.
      EXPECT_TRUE(derived.error().starts_with("bad scrypt parameters: "));
    }
  }
}

// Each test gets a fresh sandbox and one good document. That document is encrypted with "correct
// horse" from the test key, fixed nonce strings of 32, 16 and 16 bytes, and kLight.
class KeystoreFile : public ::testing::Test {
 protected:
  KeystoreFile() : key(key_from_hex(testing::kWeb3Key)) {
    KeystoreNonces nonces{std::string(32, '\x11'), std::string(16, '\x22'), std::string(16, '\x33')};
    auto doc = encrypt_keystore("correct horse", key, nonces, kLight);
    EXPECT_TRUE(doc.has_value());
    good = doc.value_or(Json());
  }

  // The document is unlocked with the right passphrase, so the damage is the only thing that can
  // make it fail.
  std::string error_after(const std::function<void(Json&)>& damage) {
    Json doc = good;
    damage(doc);
    return unlock_error(box, doc.dump(), "correct horse");
  }

  Sandbox box;
  PrivateKey key;
  Json good;
};

TEST_F(KeystoreFile, ReadingRulesAndTheirTexts) {
  using P = Json::json_pointer;
  struct Case {
    std::function<void(Json&)> damage;
    std::string error;
  };
  // set writes a value at a JSON pointer. drop erases one member from the object at a pointer, and
  // "" is the root.
  const auto set = [](std::string pointer, Json value) { return [pointer, value](Json& d) { d[P(pointer)] = value; }; };
  const auto drop = [](std::string parent, std::string name) {
    return [parent, name](Json& d) { d[P(parent)].erase(name); };
  };
  // The cases cover several details. A string "3" is quoted in the message while the number 4 is
  // not, and a missing version shows as "(absent)". A missing cipher is named as "". n = -2 reads
  // the same as a missing n. A 62-digit MAC is 31 bytes, which gives a MAC mismatch, not a length
  // error. A 30-digit iv is 15 bytes.
  const Case cases[] = {
      {set("/version", "3"), "this reads Web3 Secret Storage v3; the file says version \"3\""},
      {set("/version", 4), "this reads Web3 Secret Storage v3; the file says version 4"},
      {drop("", "version"), "this reads Web3 Secret Storage v3; the file says version \"(absent)\""},
      {drop("", "crypto"), "no `crypto` section"},
      {set("/crypto/cipher", "aes-128-cbc"), "unsupported cipher \"aes-128-cbc\" — this reads aes-128-ctr"},
      {drop("/crypto", "cipher"), "unsupported cipher \"\" — this reads aes-128-ctr"},
      {set("/crypto/kdf", "pbkdf2"),
       "unsupported kdf \"pbkdf2\" — this reads scrypt. A pbkdf2 keystore opens in geth, which can "
       "rewrite it."},
      {drop("/crypto", "kdfparams"), "no kdfparams"},
      {drop("/crypto/kdfparams", "salt"), "no salt"},
      {set("/crypto/kdfparams/salt", "abc"), "odd-length hex"},
      {set("/crypto/kdfparams/salt", "zz"), "invalid digit found in string"},
      {drop("/crypto/kdfparams", "n"), "no n"},
      {set("/crypto/kdfparams/n", -2), "no n"},
      {set("/crypto/kdfparams/n", 1), "scrypt n must be a power of two, got 1"},
      {set("/crypto/kdfparams/n", 3), "scrypt n must be a power of two, got 3"},
      {drop("/crypto/kdfparams", "r"), "no r"},
      {drop("/crypto/kdfparams", "p"), "no p"},
      {drop("/crypto", "cipherparams"), "no iv"},
      {drop("/crypto/cipherparams", "iv"), "no iv"},
      {drop("/crypto", "ciphertext"), "no ciphertext"},
      {drop("/crypto", "mac"), "no mac"},
      {set("/crypto/kdfparams/r", 1), "wrong passphrase (the file's MAC does not match)"},
      {set("/crypto/mac", std::string(62, 'a')), "wrong passphrase (the file's MAC does not match)"},
      {set("/crypto/cipherparams/iv", std::string(30, 'a')), "the iv is 15 bytes; aes-128-ctr wants 16"},
  };
  // Each case damages its own copy of good, so the cases do not affect one another.
  for (const auto& [damage, error] : cases) EXPECT_EQ(error_after(damage), error);

  // A MAC one byte longer than 32 is no match either, even when it begins with the right one.
  std::string mac = good["crypto"]["mac"];
  // mac + "00" is 33 bytes. The bytes must match exactly; matching the first 32 is not enough.
  EXPECT_EQ(error_after(set("/crypto/mac", mac + "00")), "wrong passphrase (the file's MAC does not match)");
}

// Neither dklen nor id is needed to unlock. The file's address is replaced, and after unlock
// account.address is the key's own address, not the file's.
TEST_F(KeystoreFile, WhatReadingIgnores) {
  Json doc = good;
  doc["crypto"]["kdfparams"].erase("dklen");
  doc.erase("id");
  doc["address"] = "0000000000000000000000000000000000000000";  // never compared with the key
  LocalAccount account = LocalAccount::open(box.write("ks.json", doc.dump()));
  ASSERT_TRUE(account.unlock("correct horse").has_value());
  EXPECT_EQ(account.address, key.address());
  EXPECT_EQ(account.key->bytes(), key.bytes());
}

TEST_F(KeystoreFile, UnreadableFiles) {
  // open() on a missing file does not fail. The error only appears at unlock, with "cannot read
  // <path>: " in front.
  auto missing = LocalAccount::open(box.path("nothing.json")).unlock("x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("cannot read " + box.path("nothing.json").string() + ": "))
      << missing.error();
  auto path = box.write("bad.json", "{not json");
  auto bad = LocalAccount::open(path).unlock("x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with(path.string() + " is not JSON: ")) << bad.error();
}

// The path's parent directories do not exist yet, so create_keystore must make them.
TEST_F(KeystoreFile, CreatedFileHasTheWrittenShapeAndOpensAgain) {
  auto path = box.path("cfg/vey/keystore.json");
  auto made = create_keystore(path, "correct horse", key, kLight);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->address, key.address());
  EXPECT_TRUE(made->key.has_value());
  EXPECT_TRUE(made->touched_at.has_value());

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits: owner read and write, nothing for anyone
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string text = *read_file(path);
  EXPECT_NE(text.back(), '\n');
  Json doc = parse(text);
  // Re-rendering the parsed text must give the same bytes. Together with the check above, this
  // means no newline follows the closing brace.
  EXPECT_EQ(text, pretty_json(doc));  // sorted members, two-space indent
  EXPECT_TRUE(text.starts_with("{\n  \"address\": "));
  // substr(2) drops the "0x", so the file stores the address as 40 lower-case hex digits.
  EXPECT_EQ(doc["address"], to_lower_ascii(key.address().substr(2)));
  EXPECT_EQ(doc["version"], 3);
  EXPECT_EQ(doc["crypto"]["cipher"], "aes-128-ctr");
  EXPECT_EQ(doc["crypto"]["kdf"], "scrypt");
  EXPECT_EQ(doc["crypto"]["kdfparams"]["dklen"], 32);
  for (const char* hex_field : {"/crypto/ciphertext", "/crypto/mac", "/crypto/kdfparams/salt"}) {
    std::string v = doc[Json::json_pointer(hex_field)];
    // 64 hex digits are 32 bytes. The iv below is 32 digits, which is 16 bytes.
    EXPECT_EQ(v.size(), 64u) << hex_field;
    EXPECT_EQ(v, to_lower_ascii(v));
  }
  EXPECT_EQ(doc["crypto"]["cipherparams"]["iv"].get<std::string>().size(), 32u);
  std::string id = doc["id"];
  ASSERT_EQ(id.size(), 36u);
  // In the 36-character UUID text, index 14 is the version digit and index 19 holds the variant
  // bits, so it must be one of 8, 9, a or b.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);

  // Reopening gives back the address without a passphrase. The key stays absent until unlock.
  LocalAccount reopened = LocalAccount::open(path);
  EXPECT_EQ(reopened.address, key.address());
  EXPECT_FALSE(reopened.key.has_value());
  ASSERT_TRUE(reopened.unlock("correct horse").has_value());
  EXPECT_EQ(reopened.key->bytes(), key.bytes());
}

// Each refusal here must leave the disk as it was. The existing file keeps its contents, and no
// link target or parent directory is created.
TEST_F(KeystoreFile, CreationRefusesBeforeTouchingTheDisk) {
  auto existing = box.write("vey/keystore.json", "precious");
  auto refused = create_keystore(existing, "pw", key, kLight);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), existing.string() +
                                 " already exists — refusing to overwrite a keystore, which may "
                                 "be the only copy of a key");
  // The file is compared by reading it back, which shows the refusal happened before any write.
  EXPECT_EQ(box.read("vey/keystore.json"), "precious");

  // A dangling link is something at the path too: writing through it would create its target.
  auto link = box.path("link.json");
  std::filesystem::create_symlink(box.path("target.json"), link);
  EXPECT_FALSE(create_keystore(link, "pw", key, kLight).has_value());
  EXPECT_FALSE(std::filesystem::exists(box.path("target.json")));

  auto fresh = box.path("new/dir/keystore.json");
  auto empty = create_keystore(fresh, "", key, kLight);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "a keystore needs a passphrase — an empty one encrypts nothing");
  // The empty-passphrase check runs before directories are made, so not even "new" exists
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists(box.path("new")));
}

TEST_F(KeystoreFile, UnwritableDirectoryNamesThePath) {
  auto blocker = box.write("plain-file", "x");
  auto made = create_keystore(blocker / "keystore.json", "pw", key, kLight);
  ASSERT_FALSE(made.has_value());
  // A path under a regular file gives the system error text alone, without the path.
  EXPECT_EQ(made.error(), "Not a directory");

  ::chmod(box.root().c_str(), 0500);
  auto denied = create_keystore(box.path("keystore.json"), "pw", key, kLight);
  ::chmod(box.root().c_str(), 0700);
  // Root ignores permission bits, so the denial is checked only for other users.
  if (::geteuid() != 0) {
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), "cannot write " + box.path("keystore.json").string() + ": Permission denied");
  }
}

TEST(KeystoreOpen, StatusLines) {
  Sandbox box;
  EXPECT_EQ(LocalAccount::open(box.path("none.json")).status_line(),
            "no account on this machine — make one in Account");
  // An empty object, non-JSON text, a numeric address and a too-short one all count as naming no
  // address.
  for (std::string_view text : {"{}", "not json", R"({"address": 7})", R"({"address": "0x1234"})"}) {
    LocalAccount account = LocalAccount::open(box.write("k.json", text));
    EXPECT_FALSE(account.address.has_value()) << text;
    EXPECT_EQ(account.status_line(), "a keystore is there but names no address");
  }
  // The stored address has upper-case hex digits, and open() is expected to report it as
  // kWeb3Address.
  LocalAccount account =
      LocalAccount::open(box.write("k.json", R"({"address": "0x2C7536E3605D9C16A7A3D7B1898E529396A65C23"})"));
  EXPECT_EQ(account.address, testing::kWeb3Address);
  EXPECT_EQ(account.status_line(), std::string(testing::kWeb3Address) + " · locked — a passphrase unlocks it");
  // Assigning a key directly is enough to make the account count as unlocked. lock() then clears
  // that again.
  account.key = key_from_hex(testing::kWeb3Key);
  EXPECT_EQ(account.status_line(), std::string(testing::kWeb3Address) + " · unlocked for this session");
  account.lock();
  EXPECT_FALSE(account.unlocked());
}

TEST(KeystorePath, Resolution) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string path;
  };
  // VEY_KEYSTORE wins over XDG_CONFIG_HOME, which wins over HOME. An empty XDG_CONFIG_HOME gives
  // the relative "vey/keystore.json". An empty or missing HOME gives "./vey/keystore.json". A
  // VEY_KEYSTORE that is empty or holds a byte that is not valid UTF-8 is skipped, falling back to
  // HOME.
  const Case cases[] = {
      {{{"VEY_KEYSTORE", "/k/my.json"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/k/my.json"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/vey/keystore.json"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "vey/keystore.json"},
      {{{"HOME", "/h"}}, "/h/.config/vey/keystore.json"},
      {{{"HOME", ""}}, "./vey/keystore.json"},
      {{}, "./vey/keystore.json"},
      {{{"VEY_KEYSTORE", "/k/\xff.json"}, {"HOME", "/h"}}, "/h/.config/vey/keystore.json"},
      {{{"VEY_KEYSTORE", ""}, {"HOME", "/h"}}, "/h/.config/vey/keystore.json"},
  };
  for (const auto& [env, path] : cases) {
    EXPECT_EQ(keystore_path(Environment::fixed(env)).string(), path);
  }
}

TEST(Uuid, VersionAndVariantBits) {
  // The version nibble is forced to 4 and the top two variant bits to 10, while every other bit
  // passes through. 0xff becomes 0xbf ("b") and 0x00 becomes 0x80 ("8").
  EXPECT_EQ(uuid_v4_text(std::string(16, '\xff')), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4_text(std::string(16, '\0')), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace vey::vault
