// vey account new / import end to end, with passphrases piped in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/text.h"
#include "vey/testing/process.h"
#include "vey/testing/sandbox.h"

namespace vey::testing {
namespace {

// Every test runs the real binary inside its own Sandbox. isolated_env roots the environment
// there, so the keystore lands under box.
class Account : public ::testing::Test {
 protected:
  ProcessResult vey(std::vector<std::string> args, std::string input) {
    return run(std::move(args), isolated_env(box.root()), std::move(input));
  }
  // Kept static and separate from vey() so a test can pass an edited environment, as
  // KeystorePathFollowsTheEnvironment does.
  static ProcessResult run(std::vector<std::string> args, std::map<std::string, std::string> env, std::string input) {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.input = std::move(input);
    return run_process(vey_binary(), options);
  }
  // Default keystore location when no environment override is set.
  std::filesystem::path keystore() const { return box.path("config/vey/keystore.json"); }

  // Expected stdout after a successful new or import: the address line, the path it was written
  // to, and two warning lines.
  static std::string written(const std::string& address, const std::filesystem::path& path) {
    return address + "\n  written to " + path.string() +
           "\n  ⚠ this file is the only copy of the key. Back it up.\n"
           "  ⚠ the passphrase cannot be reset — nobody else has it, including vey.\n";
  }

  Sandbox box;
};

// The one successful creation of each kind runs the real scrypt cost once.
TEST_F(Account, NewWritesAKeystoreAndNeverOverwritesIt) {
  // The passphrase is entered twice. Both prompts go to stderr back to back, since piped input
  // echoes nothing.
  auto r = vey({"account", "new"}, "correct horse\ncorrect horse\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "a passphrase for this account: type it again: ");
  std::string address = r.out.substr(0, r.out.find('\n'));
  // 42 characters is "0x" plus 40 hex digits.
  ASSERT_EQ(address.size(), 42u);
  EXPECT_EQ(r.out, written(address, keystore()));

  // The keystore must be readable and writable by its owner only, mode 0600.
  struct stat st {};
  ASSERT_EQ(::stat(keystore().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = *read_file(keystore());
  Json doc = *parse_json(text);
  // The file is byte-for-byte the pretty_json rendering of its own parse.
  EXPECT_EQ(text, pretty_json(doc));
  // The file stores the address lowercase without "0x", whereas stdout may show mixed case.
  EXPECT_EQ(doc["address"], to_lower_ascii(address.substr(2)));
  // The scrypt parameters are pinned. The salt is random, so it is copied from the document itself
  // to make the comparison exact.
  EXPECT_EQ(doc["crypto"]["kdfparams"],
            (Json{{"dklen", 32}, {"n", 262144}, {"p", 1}, {"r", 8}, {"salt", doc["crypto"]["kdfparams"]["salt"]}}));
  // The passphrase text must not appear anywhere in the file.
  EXPECT_EQ(text.find("correct horse"), std::string::npos);

  // Both new and import refuse once a keystore exists. They print nothing to stdout, and the file
  // is compared unchanged after the loop.
  for (const char* word : {"new", "import"}) {
    auto again = vey({"account", word}, "other\nother\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "vey: " + keystore().string() +
                             " already holds an account, and this never overwrites a keystore — "
                             "it may be the only copy of a key. Move that file aside if you "
                             "really mean to replace it.\n");
    EXPECT_EQ(again.out, "");
  }
  EXPECT_EQ(*read_file(keystore()), text);
}

// Surrounding spaces and the 0x prefix on the key line are accepted. Stdout shows the address in
// mixed case, while the file holds it lowercase.
TEST_F(Account, ImportAdoptsAKnownKey) {
  // web3's documented test key.
  auto r = vey({"account", "import"},
               "  0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318 \nhunter22\n"
               "hunter22\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "the private key to adopt (64 hex): a passphrase for this account: type it again: ");
  EXPECT_EQ(r.out, written("0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", keystore()));
  Json doc = *parse_json(*read_file(keystore()));
  EXPECT_EQ(doc["address"], "2c7536e3605d9c16a7a3d7b1898e529396a65c23");
}

TEST_F(Account, RefusalsWriteNothing) {
  // Sixty-four 'a' characters form a well-formed hex key used as a base for the refusal cases.
  const std::string key64(64, 'a');
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  // Worked traces: "0X" plus 63 'a's shows that an uppercase prefix is stripped and the rest
  // counted as 63. "0x0x" plus 62 'a's leaves 64 characters after one prefix, but the 'x' is not
  // hex.
  const Case cases[] = {
      {{"account", "new"}, "\n\n", "a keystore needs a passphrase — an empty one encrypts nothing"},
      {{"account", "new"}, "one\ntwo\n", "those two did not match — nothing was written"},
      {{"account", "new"}, "", "stdin closed before anything was typed"},
      {{"account", "new"}, "only-once\n", "stdin closed before anything was typed"},
      {{"account", "import"},
       "0X" + key64.substr(1) + "\n",
       "a private key is 64 hex characters (32 bytes); that was 63"},
      {{"account", "import"}, "0x0x" + key64.substr(2) + "\n", "that is not hexadecimal — nothing was written"},
      {{"account", "import"}, key64 + "\nfirst\nsecond\n", "those two did not match — nothing was written"},
      {{"account", "import"},
       std::string(64, '0') + "\npw\npw\n",
       "not a secp256k1 key: the number is zero or not below the group order"},
      {{"account", "import"}, key64 + "\n\n\n", "a keystore needs a passphrase — an empty one encrypts nothing"},
      {{"account", "frob"}, "", "unknown account command \"frob\" — try show, new, import or sign"},
  };
  // Every refusal exits with status 1, ends stderr with its message, prints nothing to stdout and
  // never creates config/vey.
  for (const auto& [args, input, err] : cases) {
    auto r = vey(args, input);
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_TRUE(r.err.ends_with("vey: " + err + "\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(box.path("config/vey"))) << input;
  }
}

// VEY_KEYSTORE moves the keystore. A 63-digit key is refused for its length before any passphrase
// prompt.
TEST_F(Account, KeystorePathFollowsTheEnvironment) {
  auto env = isolated_env(box.root());
  env["VEY_KEYSTORE"] = box.path("elsewhere/my.json").string();
  auto r = run({"account", "import"}, env, std::string(63, '1') + "\n");
  EXPECT_EQ(r.status, 1);
  // The refusal comes before the passphrase, so nothing is written anywhere.
  EXPECT_FALSE(std::filesystem::exists(box.path("elsewhere")));

  // A file already at the overridden path blocks new, even with empty stdin, so the existence
  // check runs before prompting.
  std::filesystem::create_directories(box.path("elsewhere"));
  {
    auto f = create_file_exclusive(box.path("elsewhere/my.json"), "{}");
    ASSERT_TRUE(f.has_value());
  }
  auto refused = run({"account", "new"}, env, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("vey: " + box.path("elsewhere/my.json").string() + " already holds an account"))
      << refused.err;
}

}  // namespace
}  // namespace vey::testing
