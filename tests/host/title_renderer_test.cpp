// Titles as the command draws them: lines, their alignment and spacing, sizes that do not
// fit, and font families that are not installed.
#include "host/title_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lmx::host {
namespace {

// The rows with ink, grouped into bands separated by empty rows.
struct Band {
  int32_t top, bottom;  // rows, bottom exclusive
  int32_t left, right;  // columns, right exclusive
};

std::vector<Band> InkBands(const Picture& p) {
  std::vector<Band> bands;
  bool inBand = false;
  for (int32_t y = 0; y < p.height; ++y) {
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (int32_t x = 0; x < p.width; ++x) {
      if (p.Row(y)[x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
    if (right < 0) {
      inBand = false;
      continue;
    }
    if (!inBand) bands.push_back(Band{y, y + 1, left, right});
    Band& b = bands.back();
    b.bottom = y + 1;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    inBand = true;
  }
  return bands;
}

Picture Render(const TitleText& title, int32_t width = 400, int32_t height = 300) {
  Picture p;
  std::string error;
  EXPECT_TRUE(RenderTitle(title, width, height, &p, &error)) << error;
  return p;
}

TitleText Text(const std::string& text, int32_t size = 40) {
  TitleText t;
  t.text = text;
  t.pixelSize = size;
  return t;
}

TEST(TitleRenderer, LinesAreStackedAndAlignedAgainstEachOther) {
  struct Case {
    TitleAlign align;
    const char* name;
  } cases[] = {
      {TitleAlign::kLeft, "left"}, {TitleAlign::kCenter, "center"}, {TitleAlign::kRight, "right"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleText t = Text("HOT HOT HOT\nTI");
    t.align = c.align;
    const std::vector<Band> bands = InkBands(Render(t));
    ASSERT_EQ(bands.size(), 2u);
    const Band &wide = bands[0], &narrow = bands[1];
    EXPECT_LT(wide.bottom, narrow.top);
    EXPECT_LT(narrow.right - narrow.left, wide.right - wide.left);
    switch (c.align) {
      case TitleAlign::kLeft:
        EXPECT_EQ(narrow.left, wide.left);
        break;
      case TitleAlign::kRight:
        EXPECT_EQ(narrow.right, wide.right);
        break;
      case TitleAlign::kCenter:
        EXPECT_LE(std::abs((narrow.left + narrow.right) - (wide.left + wide.right)), 2);
        break;
    }
    // The block is centred in the frame whatever the alignment inside it.
    EXPECT_LE(std::abs(wide.left + wide.right - 400), 2);
  }
}

TEST(TitleRenderer, LineSpacingScalesTheDistanceOfBaselines) {
  TitleText one = Text("II\nII"), two = Text("II\nII");
  two.lineSpacing = 2.0;
  const std::vector<Band> a = InkBands(Render(one)), b = InkBands(Render(two));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  const int32_t stepA = a[1].top - a[0].top, stepB = b[1].top - b[0].top;
  EXPECT_GT(stepA, 0);
  EXPECT_NEAR(stepB, 2 * stepA, 1);
}

TEST(TitleRenderer, OneLineIsDrawnAsBeforeWhateverTheLineEndings) {
  const Picture plain = Render(Text("FIRE"));
  EXPECT_EQ(Render(Text("FIRE\n")).pixels, plain.pixels);
  EXPECT_EQ(InkBands(Render(Text("A\r\nB"))).size(), 2u);
  EXPECT_EQ(Render(Text("A\r\nB")).pixels, Render(Text("A\nB")).pixels);
  // The default size fits any number of lines into the frame.
  TitleText many;
  many.text = "ONE\nTWO\nTHREE\nFOUR";
  const std::vector<Band> bands = InkBands(Render(many, 320, 240));
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_GE(bands.front().top, 0);
  EXPECT_LE(bands.back().bottom, 240);
}

TEST(TitleRenderer, ATitleLargerThanTheFrameIsRefusedNamingTheSizeThatFits) {
  Picture p;
  std::string error;
  EXPECT_FALSE(RenderTitle(Text("FIRE", 400), 640, 480, &p, &error));
  EXPECT_NE(error.find("does not fit the 640 x 480 frame at --font-size 400"), std::string::npos)
      << error;
  const size_t at = error.find("at most ");
  ASSERT_NE(at, std::string::npos) << error;
  const int32_t largest = std::atoi(error.c_str() + at + 8);
  ASSERT_GT(largest, 10);
  // The size named is exactly the largest that fits.
  EXPECT_TRUE(RenderTitle(Text("FIRE", largest), 640, 480, &p, &error)) << error;
  const std::vector<Band> bands = InkBands(p);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_GE(bands[0].left, 0);
  EXPECT_LE(bands[0].right, 640);
  EXPECT_FALSE(RenderTitle(Text("FIRE", largest + 1), 640, 480, &p, &error));
  // Too tall for the frame at any size.
  EXPECT_FALSE(RenderTitle(Text("A\nB\nC\nD\nE\nF", 12), 200, 3, &p, &error));
}

TEST(TitleRenderer, ATitleThatFitsButReachesPastTheBottomIsMovedUpNotCut) {
  const std::vector<Band> free = InkBands(Render(Text("HI", 120), 400, 400));
  ASSERT_EQ(free.size(), 1u);
  const int32_t inkHeight = free[0].bottom - free[0].top;
  // A frame a few rows taller than the ink: centred at 62% it would lose its lowest rows.
  const int32_t height = inkHeight + 4;
  const std::vector<Band> tight = InkBands(Render(Text("HI", 120), 400, height));
  ASSERT_EQ(tight.size(), 1u);
  EXPECT_EQ(tight[0].bottom - tight[0].top, inkHeight);
  EXPECT_EQ(tight[0].bottom, height);
}

TEST(FontLookup, FamiliesThatAreNotInstalledAreRefusedWithCloseMatches) {
  std::string file, error;
  int index = 0;
  EXPECT_TRUE(FindFontFile("DejaVu Sans:bold", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("dejavu sans", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("sans-serif", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile(":bold", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("NoSuchFont,DejaVu Serif", &file, &index, &error)) << error;
  EXPECT_FALSE(FindFontFile("DejaVu Sams:bold", &file, &index, &error));
  EXPECT_NE(error.find("\"DejaVu Sams\""), std::string::npos) << error;
  EXPECT_NE(error.find("DejaVu Sans"), std::string::npos) << error;
  EXPECT_FALSE(FindFontFile("NoSuchFont Foo", &file, &index, &error));
  EXPECT_NE(error.find("no installed font family \"NoSuchFont Foo\""), std::string::npos) << error;
  EXPECT_NE(error.find("--font-file"), std::string::npos) << error;
}

}  // namespace
}  // namespace lmx::host
