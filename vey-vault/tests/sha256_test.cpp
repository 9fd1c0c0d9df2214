/*
 * Checks that one-shot, streaming and file hashing agree. Two cases have known digests. The
 * 300000-byte case lists none, so the one-shot result becomes the expectation and only agreement
 * is checked.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "vey/testing/sandbox.h"
#include "vey/vault/sha256.h"

namespace vey::vault {
namespace {

TEST(Sha256, KnownVectorsOneShotStreamingAndFile) {
  struct Case {
    std::string input, hex;
  };
  const std::array cases{
      Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Longer than one 256 KiB block, so the file path crosses a block boundary.
      Case{std::string(300000, 'a'), ""},
  };
  testing::Sandbox box;
  for (const auto& [input, hex] : cases) {
    std::string expected = hex.empty() ? sha256_hex(input) : hex;
    EXPECT_EQ(sha256_hex(input), expected);
    Sha256 streaming;
    // 7777 divides none of the lengths, so the last piece is partial. Empty input makes no update
    // call at all.
    for (std::size_t i = 0; i < input.size(); i += 7777) {
      streaming.update(std::string_view(input).substr(i, 7777));
    }
    EXPECT_EQ(to_hex(streaming.finish()), expected);
    auto file = box.write("f", input);
    EXPECT_EQ(*sha256_file_hex(file), expected);
  }
  // A missing file yields an empty result rather than a digest.
  EXPECT_FALSE(sha256_file_hex(box.path("missing")));
}

}  // namespace
}  // namespace vey::vault
