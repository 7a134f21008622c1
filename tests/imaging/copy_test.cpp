/*
 * Checks both copy directions pixel by pixel against expectations worked out without the routines
 * under test. The table test fills both images with random bytes, keeps a snapshot of the
 * destination and derives every expected pixel from that snapshot, so a pixel the copy must leave
 * alone is compared with its old value. The remaining tests use fixed numbers for the conversions,
 * for clipping at either image and for depths between which nothing is copied.
 */
#include "imaging/copy.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

// The destination pixel after converting source pixel s into destination pixel d.
std::vector<uint8_t> NaiveConvert(const uint8_t* s, int sourceBytes, const uint8_t* d,
                                  int destinationBytes) {
  // Starting from the old destination bytes lets a byte that a conversion does not write survive:
  // 8 to 32 bits gives s[0] three times and keeps d[3].
  std::vector<uint8_t> out(d, d + destinationBytes);
  if (sourceBytes == destinationBytes) {
    out.assign(s, s + sourceBytes);
  } else if (sourceBytes == 1) {
    // Equal sizes were handled above, so a one-byte source here means a destination of three or
    // four bytes and the three writes stay in range.
    out[0] = out[1] = out[2] = s[0];
  } else if (destinationBytes == 1) {
    // The mean is cut, not rounded: 1, 1, 2 gives 4 / 3 = 1. A four-byte source gives its fourth
    // byte and ignores the colours.
    out[0] = sourceBytes == 3 ? static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3) : s[3];
  } else {
    out[0] = s[0], out[1] = s[1], out[2] = s[2];
    if (destinationBytes == 4) out[3] = 255;
  }
  return out;
}

struct CopyCase {
  int32_t sourceBits, destinationBits;
  PixelRect rect;
  int32_t destinationWidth, destinationHeight;
  friend std::ostream& operator<<(std::ostream& out, const CopyCase& c) {
    return out << c.sourceBits << " -> " << c.destinationBits << " bits, rect " << c.rect.left
               << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " into "
               << c.destinationWidth << "x" << c.destinationHeight;
  }
};

class CopyRectToBufferTable : public ::testing::TestWithParam<CopyCase> {};

// Source 13 x 9 with spare bytes, bottom-up; destination with spare bytes. The copied area is
// the rectangle clipped to both images; everything else keeps its bytes.
TEST_P(CopyRectToBufferTable, ConvertsTheAreaAndNothingElse) {
  const CopyCase c = GetParam();
  // The seed depends on the depth pair alone, so a failing case repeats with the same bytes.
  std::mt19937 random(c.sourceBits * 100 + c.destinationBits);
  TestImage source(c.sourceBits, 13, 9, 3, true);
  source.FillRandom(random);
  TestImage destination(c.destinationBits, c.destinationWidth, c.destinationHeight, 2);
  destination.FillRandom(random);
  const TestImage before = destination;
  CopyRectToBuffer(source.get(), destination.get(), &c.rect);
  for (int32_t i = 0; i < destination.height(); ++i)
    for (int32_t j = 0; j < destination.width(); ++j) {
      // The rectangle's corner maps to destination pixel (0, 0) even when it lies outside the
      // source. With left -2 and top -1, destination (2, 1) receives source (0, 0), and the first
      // two columns and the first row keep their bytes.
      const int32_t x = c.rect.left + j, y = c.rect.top + i;
      const bool copied = x < c.rect.right && y < c.rect.bottom && x >= 0 && y >= 0 &&
                          x < source.width() && y < source.height();
      const uint8_t* d = destination.At(j, i);
      std::vector<uint8_t> expected =
          copied
              ? NaiveConvert(source.At(x, y), source.bytes(), before.At(j, i), destination.bytes())
              : std::vector<uint8_t>(before.At(j, i), before.At(j, i) + destination.bytes());
      ASSERT_EQ(std::vector<uint8_t>(d, d + destination.bytes()), expected)
          << c.sourceBits << " -> " << c.destinationBits << " at " << j << "," << i;
    }
  EXPECT_TRUE(destination.SpareIntact());
}

std::vector<CopyCase> CopyCases() {
  std::vector<CopyCase> cases;
  for (int32_t s : {8, 24, 32})
    for (int32_t d : {8, 24, 32}) {
      cases.push_back({s, d, {2, 3, 9, 8}, 9, 6});    // inside, destination larger
      cases.push_back({s, d, {-2, -1, 5, 4}, 7, 5});  // starts outside the source
      // The source has 5 columns and 4 rows left from (8, 5), and the destination cuts that to 4 x
      // 3.
      cases.push_back({s, d, {8, 5, 20, 15}, 4, 3});  // beyond the source and the destination
    }
  cases.push_back({24, 8, {5, 5, 5, 8}, 3, 3});  // empty
  // With left 6 and right 1, x < right fails from the first column on, so the whole destination
  // must stay as it was.
  cases.push_back({8, 8, {6, 2, 1, 7}, 3, 3});   // reversed
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DepthPairs, CopyRectToBufferTable, ::testing::ValuesIn(CopyCases()));

TEST(CopyRectToBuffer, WorkedConversions) {
  TestImage colour(24, 2, 1), grey(8, 2, 1);
  uint8_t* p = colour.At(0, 0);
  // The second pixel sums to 765, so the mean has to be formed in more than a byte to give 255.
  p[0] = 1, p[1] = 1, p[2] = 2, p[3] = 255, p[4] = 255, p[5] = 255;
  const PixelRect rect{0, 0, 2, 1};
  CopyRectToBuffer(colour.get(), grey.get(), &rect);
  EXPECT_EQ(grey.Plane(0, 0), 1);
  EXPECT_EQ(grey.Plane(1, 0), 255);

  TestImage rgba(32, 1, 1), shape(8, 1, 1), kept(32, 1, 1);
  rgba.At(0, 0)[0] = 255, rgba.At(0, 0)[3] = 17;  // the alpha, not the brightness
  // The rectangle is still two columns wide while these images have one, so this call and the next
  // rely on clipping.
  CopyRectToBuffer(rgba.get(), shape.get(), &rect);
  EXPECT_EQ(shape.Plane(0, 0), 17);
  kept.At(0, 0)[3] = 99;
  shape.Plane(0, 0) = 40;
  CopyRectToBuffer(shape.get(), kept.get(), &rect);
  EXPECT_EQ(std::vector<uint8_t>(kept.At(0, 0), kept.At(0, 0) + 4),
            (std::vector<uint8_t>{40, 40, 40, 99}));
}

TEST(CopyRectToBuffer, OtherDepthsCopyNothing) {
  TestImage odd(16, 4, 4), plane(8, 4, 4);
  odd.Fill(9);
  const PixelRect rect{0, 0, 4, 4};
  CopyRectToBuffer(odd.get(), plane.get(), &rect);
  EXPECT_EQ(plane.Pixels(), std::vector<uint8_t>(16, 0));
}

TEST(CopyBufferToRect, WritesTheSourceWidthAtTheRectangle) {
  TestImage source(8, 10, 3), host(8, 20, 6, 4);
  // The values run from 1 to 30 without repeats and miss 0xEE, so a shifted, swapped or unwritten
  // pixel shows up.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) source.Plane(x, y) = static_cast<uint8_t>(1 + x + 10 * y);
  host.Fill(0xEE);
  const PixelRect rect{5, 2, 15, 5};
  CopyBufferToRect(source.get(), host.get(), &rect);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool written = x >= 5 && x < 15 && y >= 2 && y < 5;
      EXPECT_EQ(host.Plane(x, y), written ? source.Plane(x - 5, y - 2) : 0xEE) << x << "," << y;
    }
  EXPECT_TRUE(host.SpareIntact());
}

TEST(CopyBufferToRect, ClipsToBothImagesAndNeedsEqualDepths) {
  std::mt19937 random(4);
  TestImage source(32, 6, 5, 0, true), host(32, 8, 4, 3, true);
  source.FillRandom(random);
  host.Fill(0x33);
  // Host column 0 takes source column 2 and host row 1 takes source row 0. Rows 4 and 5 of the
  // rectangle fall below the host, which leaves 4 x 3 written pixels.
  const PixelRect rect{-2, 1, 4, 6};  // left of the image and below it
  CopyBufferToRect(source.get(), host.get(), &rect);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool written = x < 4 && y >= 1;
      for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(host.At(x, y)[c], written ? source.At(x + 2, y - 1)[c] : 0x33) << x << "," << y;
    }
  EXPECT_TRUE(host.SpareIntact());

  TestImage grey(8, 6, 5), colour(24, 8, 4);
  colour.Fill(0x44);
  // This direction does not convert: 8 to 24 bits, which CopyRectToBuffer accepts, leaves all 8 *
  // 4 * 3 = 96 bytes alone here.
  CopyBufferToRect(grey.get(), colour.get(), &rect);
  EXPECT_EQ(colour.Pixels(), std::vector<uint8_t>(96, 0x44));
}

}  // namespace
}  // namespace lmx::testing
