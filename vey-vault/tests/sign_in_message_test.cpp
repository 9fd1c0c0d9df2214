/*
 * Checks the EIP-4361 text built by sign_in_message, the formatting of its Issued At time, and the
 * nonce rule with its order of checks.
 */
#include "vey/vault/sign_in_message.h"

#include <gtest/gtest.h>

#include "vey/core/text.h"

namespace vey::vault {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(SignInMessage, TenExactLines) {
  system_clock::time_point at{seconds(1709622489)};  // 2024-03-05T07:08:09Z
  std::string text = sign_in_message("shard-1.korvo.example.org:7777", "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf",
                                     "Prove it.", "abc12345XYZ", at);
  EXPECT_EQ(text,
            "shard-1.korvo.example.org:7777 wants you to sign in with your Ethereum account:\n"
            "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf\n"
            "\n"
            "Prove it.\n"
            "\n"
            "URI: https://shard-1.korvo.example.org:7777\n"
            "Version: 1\n"
            "Chain ID: 4663\n"
            "Nonce: abc12345XYZ\n"
            "Issued At: 2024-03-05T07:08:09Z");
  EXPECT_EQ(split(text, '\n').size(), 10u);
}

TEST(SignInMessage, IssuedAtClampsBeforeTheEpoch) {
  // Times before zero are clamped and print the same as zero.
  EXPECT_EQ(issued_at_text(system_clock::time_point{seconds(0)}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(issued_at_text(system_clock::time_point{seconds(-86400)}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(issued_at_text(system_clock::time_point{seconds(951782400)}), "2000-02-29T00:00:00Z");
}

TEST(Nonce, RuleInItsOrder) {
  struct Case {
    std::string nonce;
    std::string error;  // empty: accepted
  };
  // Length is checked before characters: "a-b" reports its 3 characters, not its dash.
  // "abcd-efgh:ij" passes the length rule and reports the first bad character, '-', not ':'.
  // "abcdéfgh" is 8 characters, so it reaches the character rule, which quotes 'é' whole.
  const Case cases[] = {
      {"", "prove: nonce is empty"},
      {"abc",
       "prove: nonce is 3 characters — EIP-4361 wants at least 8, so a captured proof is "
       "not cheap to guess"},
      {"a-b",
       "prove: nonce is 3 characters — EIP-4361 wants at least 8, so a captured proof is "
       "not cheap to guess"},
      {std::string(129, 'a'), "prove: nonce is 129 bytes — 128 is the limit"},
      {"abcd-efgh:ij",
       "prove: nonce contains '-' — EIP-4361 nonces are alphanumeric only. Hex and "
       "stripped uuids fit; dashes and colons do not."},
      {"abcdéfgh",
       "prove: nonce contains 'é' — EIP-4361 nonces are alphanumeric only. Hex and "
       "stripped uuids fit; dashes and colons do not."},
      {"abcd1234", ""},
      {std::string(128, 'Z'), ""},
  };
  for (const auto& [nonce, error] : cases) {
    auto checked = check_nonce(nonce);
    if (error.empty()) {
      EXPECT_TRUE(checked.has_value()) << nonce;
    } else {
      ASSERT_FALSE(checked.has_value()) << nonce;
      EXPECT_EQ(checked.error(), error);
    }
  }
}

}  // namespace
}  // namespace vey::vault
