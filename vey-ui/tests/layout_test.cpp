// Sizes, texts and placement that the windows draw from.
#include <gtest/gtest.h>

#include <array>

#include "vey/ui/games_list.h"
#include "vey/ui/kit_layout.h"
#include "vey/ui/servers_load.h"
#include "vey/ui/shelf.h"
#include "vey/ui/size_text.h"

namespace vey::ui {
namespace {

// Checks the pure helpers the windows draw from: byte counts as text, game status lines, list and
// message heights, label escaping, word wrapping, elision and window placement. The
// width-dependent helpers take a measuring function. The tests pass ten_per_character, so expected
// line breaks can be counted by hand. Heights depend only on row or line counts, so they can be
// checked without a display.
TEST(SizeText, Boundaries) {
  // Below 1 MB, sizes are whole units and truncate: 1048575 bytes is 1023.99 KB yet shows "1023
  // KB". From 1 MB up, one decimal is shown and no larger unit follows, so 5 GiB reads "5120.0
  // MB".
  const std::array<std::pair<std::uint64_t, const char*>, 7> cases{{{0, "0 B"},
                                                                    {1023, "1023 B"},
                                                                    {1024, "1 KB"},
                                                                    {1048575, "1023 KB"},
                                                                    {1048576, "1.0 MB"},
                                                                    {1572864, "1.5 MB"},
                                                                    {5ull << 30, "5120.0 MB"}}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(GamesStatus, Texts) {
  GamesRow row;
  row.bytes = 2048;
  row.status = GameStatus::up_to_date;
  EXPECT_EQ(size_status_line(row), "2 KB · up to date");
  row.status = GameStatus::update_published;
  EXPECT_EQ(status_text(row), "an update is published");
  row.status = GameStatus::not_checked;
  EXPECT_EQ(status_text(row), "not checked against the origin");
  // Setting a reason replaces the generic not-checked text with the reason, after a dash.
  row.reason = "the origin publishes no build for this platform";
  EXPECT_EQ(status_text(row), "not checked — the origin publishes no build for this platform");
}

TEST(ListHeights, RowsClampedPerWindow) {
  ServersOutcome list;
  list.kind = ServersOutcomeKind::list;
  // The expected values fit 24 plus 46 per row, held between 120 and 520. Three rows give 162 and
  // ten give 484; eleven would give 530 but stop at 520.
  const std::array<std::pair<std::size_t, int>, 5> servers{{{0, 120}, {2, 120}, {3, 162}, {10, 484}, {11, 520}}};
  for (const auto& [rows, h] : servers) {
    list.shards.assign(rows, depot::Shard{});
    EXPECT_EQ(servers_list_height(list), h) << rows;
  }
  ServersOutcome failed;
  failed.kind = ServersOutcomeKind::failure;
  // A failed load has no rows to show, so it takes the minimum height.
  EXPECT_EQ(servers_list_height(failed), 120);

  EXPECT_EQ(store_list_height(0), 140);
  EXPECT_EQ(store_list_height(3), 216);
  EXPECT_EQ(store_list_height(9), 520);
  EXPECT_EQ(games_list_height(0), 180);
  EXPECT_EQ(games_list_height(20), 520);
}

TEST(MessageBox, TextAreaHeight) {
  EXPECT_EQ(message_text_height(line_count("one line")), 40);
  EXPECT_EQ(message_text_height(line_count("a\nb\nc")), 51);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "line\n";
  // The trailing newline ends the thirtieth line rather than starting a thirty-first.
  EXPECT_EQ(line_count(thirty), 30u);
  EXPECT_EQ(message_text_height(line_count(thirty)), 320);
}

TEST(DataLabel, AtSignsAreDoubled) {
  // Every '@' is doubled, runs of them included, and text without one comes back unchanged.
  EXPECT_EQ(escape_symbols("ann@eu-1"), "ann@@eu-1");
  EXPECT_EQ(escape_symbols("@@"), "@@@@");
  EXPECT_EQ(escape_symbols("plain"), "plain");
}

// Ten pixels a character, so widths are easy to count.
int ten_per_character(std::string_view text) {
  int n = 0;
  // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so the two-byte "é"
  // is one character, 10 pixels wide.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return 10 * n;
}

TEST(WrapLines, BreaksAtSpacesThenInsideWordsNeverInsideACharacter) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  // With 10 pixels a character, a width of 60 holds six characters, and a word too long for a line
  // is broken inside it. A width narrower than one character still puts one character on each line
  // rather than none. Repeated spaces vanish at a break, blank lines are kept, and an empty text
  // is one empty line.
  const Case cases[] = {
      {"short", 100, {"short"}},
      // The last word of a long sentence lands on a line of its own rather than off the edge.
      {"it expired or was mistyped fresh", 120, {"it expired", "or was", "mistyped", "fresh"}},
      {"a  b", 10, {"a", "b"}},
      {"one\n\ntwo three", 50, {"one", "", "two", "three"}},
      {"0123456789abcdef", 60, {"012345", "6789ab", "cdef"}},
      {"see https://example.org/very/long/path now",
       100,
       {"see", "https://ex", "ample.org/", "very/long/", "path now"}},
      {"ééééé", 20, {"éé", "éé", "é"}},
      {"wide", 5, {"w", "i", "d", "e"}},
      {"", 50, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_lines(c.text, c.width, ten_per_character), c.lines) << c.text;
}

TEST(Elide, KeepsWhatFitsAndSaysTheRestIsThere) {
  EXPECT_EQ(elide("fits", 40, ten_per_character), "fits");
  // Ten characters fit in 100 pixels, and the ellipsis counts as one of them. "signs as 0…" would
  // be eleven, so the cut falls before the next word and the trailing space is not kept.
  EXPECT_EQ(elide("signs as 0xabc locked", 100, ten_per_character), "signs as…");
  EXPECT_EQ(elide("ééééé", 40, ten_per_character), "ééé…");
  // When not even the ellipsis fits, the ellipsis alone is returned.
  EXPECT_EQ(elide("toolong", 5, ten_per_character), "…");
}

TEST(Placement, CentredAThirdDownAndNeverOutside) {
  const Rect work{0, 30, 1000, 730};
  // x is (1000 - 560) / 2 = 220, and y is the work area's top plus a third of the spare height: 30
  // + 392 / 3 = 160.
  Rect r = placement(work, {100, 100, 560, 338});
  EXPECT_EQ(r.x, 220);
  EXPECT_EQ(r.y, 30 + (730 - 338) / 3);
  EXPECT_EQ(r.w, 560);

  // A window larger than the work area is pinned to the area's top-left corner instead of going
  // off screen.
  Rect tall = placement(work, {5, 5, 1200, 900});
  EXPECT_EQ(tall.x, 0);
  EXPECT_EQ(tall.y, 30);

  // An empty work area leaves the requested position as it was.
  Rect unchanged = placement({0, 0, 0, 0}, {100, 100, 560, 338});
  EXPECT_EQ(unchanged.x, 100);
  EXPECT_EQ(unchanged.y, 100);
}

}  // namespace
}  // namespace vey::ui
