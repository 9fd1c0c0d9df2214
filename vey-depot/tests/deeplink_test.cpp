#include "vey/depot/deeplink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vey::depot {
namespace {

// One struct serves all the tables: on success the value is compared, on failure the error text.
struct Case {
  std::string input;
  std::string expected;  // the value, or the error text
};

TEST(CheckAddress, EveryRuleInOrder) {
  // The input is trimmed first. 251 letters plus :7777 is 256 bytes and passes, while one letter
  // more is refused. Whitespace includes non-ASCII spaces such as U+00A0 and U+0085, and a port's
  // leading zeros are kept as written. An empty port gives a message ending in a space, while a
  // signed, out-of-range or overlong port is echoed in the error. Port 0 has its own message.
  const std::vector<Case> cases = {
      {"  host:7777 ", "host:7777"},
      {"[::1]:7777", "[::1]:7777"},
      {"10.0.0.2:00080", "10.0.0.2:00080"},
      {"   ", "the address is empty"},
      {std::string(251, 'a') + ":7777", std::string(251, 'a') + ":7777"},
      {std::string(252, 'a') + ":7777", "the address is absurdly long"},
      {"http://host:1", "http://host:1 is a url, not a host:port"},
      {"host:1/x", "host:1/x is a url, not a host:port"},
      {"ho st:1", "ho st:1 contains whitespace"},
      {"host\u00a0x:1", "host\u00a0x:1 contains whitespace"},
      {"ho\x1bst:1", "ho\x1bst:1 contains a control character"},
      {"ho\u0085st:1", "ho\u0085st:1 contains whitespace"},
      {"[::1:7777", "[::1:7777 opens a bracket it never closes"},
      {"[::1]7777", "[::1]7777 has no port"},
      {"[::1]:", "[::1]: has no port"},
      {"host", "host has no port — expected host:port"},
      {"::1:7777", "::1:7777 looks like a bare IPv6 address; bracket it as [::1]:7777"},
      {":7777", ":7777 has no host"},
      {"[]:7777", "[]:7777 has no host"},
      {"host:", "host: has a bad port "},
      {"host:99999", "host:99999 has a bad port 99999"},
      {"host:+80", "host:+80 has a bad port +80"},
      {"host:123456789012345678901234567890",
       "host:123456789012345678901234567890 has a bad port "
       "123456789012345678901234567890"},
      {"host:0", "host:0 has port 0"},
      {"host:65535", "host:65535"},
      {"kørvo-1.example_net:1", "kørvo-1.example_net:1"},
      // The address becomes a game argument: nothing that reads as an option or a shell word.
      {"-rf:1", "-rf:1 is not a host"},
      {"--server=evil:1", "--server=evil:1 is not a host"},
      {"a;b:1", "a;b:1 is not a host"},
      {"a\"b:1", "a\"b:1 is not a host"},
      {"[::1;x]:1", "[::1;x]:1 is not a host"},
      {"[-1]:1", "[-1]:1 is not a host"},
  };
  for (const auto& [input, expected] : cases) {
    auto got = check_address(input);
    // Folding value and error into one string lets a single expectation cover both outcomes.
    EXPECT_EQ(got ? *got : got.error(), expected) << input;
  }
}

TEST(CheckTitle, Rules) {
  // A slug is 1 to 64 bytes of ASCII letters, digits, - and _. A non-ASCII letter is refused here,
  // even though a host accepts one.
  const std::vector<Case> cases = {
      {"korvo_2-b", "korvo_2-b"},
      {"", "a join link names no title"},
      {std::string(64, 'k'), std::string(64, 'k')},
      {std::string(65, 'k'), "the title in this link is over the 64-byte cap"},
      {"kor.vo", "kor.vo is not a title slug — letters, digits, - and _ only"},
      {"körvo", "körvo is not a title slug — letters, digits, - and _ only"},
  };
  for (const auto& [input, expected] : cases) {
    auto got = check_title(input);
    EXPECT_EQ(got ? *got : got.error(), expected) << input;
  }
}

TEST(ParseJoinLink, AcceptsAndRefuses) {
  const std::string expected = " — expected vey://join/<title>/host:port";
  const std::vector<Case> cases = {
      {"vey://join/korvo/host:7777", "korvo|host:7777"},
      {"  VEY://JOIN/korvo/host:7777/ ", "korvo|host:7777"},
      {"vey://join/korvo/-rf:1", "-rf:1 is not a host"},
      {"vey://join/korvo/%2drf:1", "-rf:1 is not a host"},
      {"vey://join/korvo/[::1]:7777", "korvo|[::1]:7777"},
      {"vey://join/korvo/host%3A7777", "korvo|host:7777"},
      {"vey://join/korvo/%5B%3a%3A1%5D:7777", "korvo|[::1]:7777"},
      {"vey://join/korvo/::1:7777", "::1:7777 looks like a bare IPv6 address; bracket it as [::1]:7777"},
      {"vey://join/korvo/host:0", "host:0 has port 0"},
      {"vey://join/korvo/host:99999", "host:99999 has a bad port 99999"},
      {"vey://join/korvo/host:7777/extra", "a join link names a title and an address and nothing else" + expected},
      {"vey://join/korvo", "a join link names a title and an address and nothing else" + expected},
      {"vey://join//host:1", "a join link names no title"},
      {"vey://JOINT/korvo/host:1", "vey://JOINT/… is not a join link" + expected},
      {"vey://", "vey:// says nothing" + expected},
      {"vey:////", "vey://// says nothing" + expected},
      {"korvo/host:1", "korvo/host:1 is not a join link" + expected},
      {"https://join/korvo/host:1", "https is not this launcher's scheme — expected vey://"},
      {"vey://join/korvo/host:7777%", "vey://join/korvo/host:7777% ends in a half-written % escape"},
      {"vey://join/korvo/host:7777%4", "vey://join/korvo/host:7777%4 ends in a half-written % escape"},
      {"vey://join/korvo/host%zz:1", "vey://join/korvo/host%zz:1 has a bad % escape %zz"},
      {"vey://join/korvo/host%é1:1", "vey://join/korvo/host%é1:1 has a bad % escape %é1"},
      {"vey://join/korvo/host%ff:1", "vey://join/korvo/host%ff:1 decodes to invalid utf-8"},
      {"vey://join/korvo/host%20x:1", "host x:1 contains whitespace"},
      {"vey://join/korvo/host%2Fx:1", "host/x:1 is a url, not a host:port"},
      {"vey://join/korvo/" + std::string(240, 'h') + ":1", "join link is 259 bytes, over the 256-byte cap"},
  };
  for (const auto& [input, want] : cases) {
    auto got = parse_join_link(input);
    EXPECT_EQ(got ? got->title + "|" + got->address : got.error(), want) << input;
  }
}

TEST(FormatJoinLink, ChecksBothPartsAndRoundTrips) {
  // The address is trimmed before the link is built, and parsing the link gives the same address
  // back.
  auto link = format_join_link("korvo", " [::1]:7777 ");
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, "vey://join/korvo/[::1]:7777");
  auto back = parse_join_link(*link);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address, "[::1]:7777");

  EXPECT_EQ(format_join_link("kor vo", "host:1").error(), "kor vo is not a title slug — letters, digits, - and _ only");
  EXPECT_EQ(format_join_link("korvo", "host").error(), "host has no port — expected host:port");
  EXPECT_EQ(format_join_link(std::string(64, 'k'), std::string(200, 'h') + ":7777").error(),
            "join link is 281 bytes, over the 256-byte cap");
}

}  // namespace
}  // namespace vey::depot
