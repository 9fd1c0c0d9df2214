#include "vey/ui/picture.h"

#include <gtest/gtest.h>

#include <string>

namespace vey::ui {
namespace {

// A 2 × 2 PNG, every pixel #D02030.
const std::string kRedPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xb8\xa0\x60\x00\x44\x0c\x10\x0a\x00\x22"
    "\x0e\x04\x81\x20\x38\x97\x42\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

// The shelf's pictures come out at the size asked, in the colours they hold, or not at all.
TEST(Picture, ShelfArtDecodesAtTheSizeAskedOrNotAtAll) {
  ASSERT_TRUE(load_picture_decoders());
  auto png = icon_picture(IconBytes{IconKind::png, kRedPng}, 8, 8);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->w(), 8);
  EXPECT_EQ(png->h(), 8);
  ASSERT_EQ(png->d(), 4);
  const auto* pixel = reinterpret_cast<const unsigned char*>(png->data()[0]) + (4 * 8 + 4) * 4;
  EXPECT_EQ(pixel[0], 0xD0);
  EXPECT_EQ(pixel[1], 0x20);
  EXPECT_EQ(pixel[2], 0x30);
  EXPECT_EQ(pixel[3], 0xFF);

  auto svg =
      icon_picture(IconBytes{IconKind::svg,
                             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" )"
                             R"(fill="#D02030"/></svg>)"},
                   6, 6);
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->w(), 6);

  // Truncated or foreign bytes under a picture's name decode to nothing.
  for (const IconBytes& broken :
       {IconBytes{IconKind::png, kRedPng.substr(0, 40)}, IconBytes{IconKind::jpeg, "\xff\xd8\xff\xe0 not really"},
        IconBytes{IconKind::svg, "<svg"}}) {
    EXPECT_FALSE(icon_picture(broken, 8, 8));
  }
}

}  // namespace
}  // namespace vey::ui
