/*
 * Checks mask operations that write into an existing plane against plain per-pixel arithmetic
 * spelled out in the tests. The combine, threshold and remap tests also record progress and look
 * at the bytes around the plane, so a stray write to a colour byte or a spare byte fails. Images
 * that are refused must come back unchanged and with no progress recorded. The brightness tests
 * lay a rectangle over one or two images and check which mask pixels are scaled and how the
 * division rounds.
 */
#include "imaging/mask_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

#include "tests/support/progress_recorder.h"
#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

// ---- CombineMasks ----

int NaiveCombine(int mode, int s, int d) {
  // The reference rule for one pixel, with s from the source and d from the destination. It works
  // in int, so sums up to 510 and differences down to -255 are formed in full before they are
  // limited to a byte.
  switch (mode) {
    case 0:
      return std::min(s + d, 255);
    case 1:
      return std::max(s - d, 0);
    case 2:
      return std::abs(s - d);
    case 3:
      // Integer division drops the fraction: 128 * 128 = 16384, and 16384 / 255 gives 64.
      return d * s / 255;
    case 4:
      return (255 - s) * d / 255;
    case 5:
      return std::max(s, d);
    case 6:
      return std::min(s, d);
    case 7:
      return s & d;
    case 8:
      return s | d;
    case 9:
      // Any nonzero source keeps the destination value. Mode 10 is not the exact opposite: it
      // clears only where the source is 255, so a source of 100 keeps d in both modes.
      return s == 0 ? 0 : d;
    case 10:
      return s == 255 ? 0 : d;
    default:
      // A mode outside 0 to 10 is no error; the destination stays as it was.
      return d;
  }
}

struct CombineCase {
  int32_t bits;
  int32_t mode;
  // GoogleTest uses this operator to print the parameter when a case fails.
  friend std::ostream& operator<<(std::ostream& out, const CombineCase& c) {
    return out << c.bits << " bits, mode " << c.mode;
  }
};

class CombineEveryPair : public ::testing::TestWithParam<CombineCase> {};

// Source value x and destination value y at pixel (x, y): every pair of values once.
TEST_P(CombineEveryPair, MatchesTheModesRule) {
  const auto [bits, mode] = GetParam();
  // The destination is larger than the source by four columns and two rows, has a different spare
  // and is stored bottom-up. Code that assumes equal strides or the same row order for both images
  // fails here.
  TestImage source(bits, 256, 256, 1), destination(bits, 260, 258, 2, true);
  // Random bytes fill the border and the colour bytes, so a write there is unlikely to go
  // unnoticed. Seeding with the mode makes each case repeatable.
  std::mt19937 random(mode);
  destination.FillRandom(random);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      source.Plane(x, y) = static_cast<uint8_t>(x);
      destination.Plane(x, y) = static_cast<uint8_t>(y);
    }
  // The copy is taken after the plane is filled in, so it is the reference for each byte that must
  // not change.
  const TestImage before = destination;
  // The meter starts at 30 and is given 4 steps. One report at 34 is expected at the end of the
  // call.
  RecordingMeter meter(30, 4);
  ASSERT_EQ(CombineMasks(source.get(), destination.get(), mode, &meter), S_OK);
  for (int32_t y = 0; y < 258; ++y)
    for (int32_t x = 0; x < 260; ++x) {
      const bool inside = x < 256 && y < 256;
      const int expected = inside ? NaiveCombine(mode, x, y) : before.Plane(x, y);
      ASSERT_EQ(destination.Plane(x, y), expected) << "mode " << mode << " at " << x << "," << y;
      // The plane is the last byte of a pixel, so this visits the bytes before it. At 8 bits there
      // are none and the loop does not run.
      for (int32_t c = 0; c + 1 < destination.bytes(); ++c)
        ASSERT_EQ(destination.At(x, y)[c], before.At(x, y)[c]) << "colour byte changed";
    }
  EXPECT_TRUE(destination.SpareIntact());
  EXPECT_EQ(meter.recorder.positions, std::vector<int32_t>{34});
}

std::vector<CombineCase> AllCombinations() {
  std::vector<CombineCase> cases;
  // Two depths times 14 modes make 28 cases. Modes 11, -1 and 1000 lie outside the known range and
  // must leave the destination alone.
  for (int32_t bits : {8, 32})
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 1000})
      cases.push_back({bits, mode});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, CombineEveryPair, ::testing::ValuesIn(AllCombinations()),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the sign is spelled out: mode -1 at 32 bits becomes
                           // 32bits_modeminus1.
                           return std::to_string(info.param.bits) + "bits_mode" +
                                  (info.param.mode < 0 ? "minus" : "") +
                                  std::to_string(std::abs(info.param.mode));
                         });

TEST(CombineMasks, WorkedValues) {
  struct Case {
    int32_t mode;
    uint8_t s, d, result;
  };
  // These results are worked by hand and do not pass through NaiveCombine, so a mistake shared by
  // it and the real code would still show. For mode 4 a source of 255 gives (255 - 255) * 200 /
  // 255 = 0.
  const Case cases[] = {{0, 200, 100, 255}, {1, 50, 80, 0},    {1, 80, 50, 30},
                        {3, 255, 77, 77},   {3, 128, 128, 64}, {4, 255, 200, 0}};
  for (const Case& c : cases) {
    TestImage source(8, 1, 1), destination(8, 1, 1);
    source.Plane(0, 0) = c.s;
    destination.Plane(0, 0) = c.d;
    ASSERT_EQ(CombineMasks(source.get(), destination.get(), c.mode, nullptr), S_OK);
    EXPECT_EQ(destination.Plane(0, 0), c.result) << "mode " << c.mode;
  }
}

TEST(CombineMasks, RefusesMismatchedImagesUntouchedAndSilent) {
  struct Case {
    const char* what;
    int32_t sourceBits, sw, sh, destinationBits, dw, dh;
  };
  // A destination smaller than the source in either direction is refused, while the test above
  // shows that a larger one is accepted.
  const Case cases[] = {{"depths differ", 8, 4, 4, 32, 4, 4},
                        {"24-bit source", 24, 4, 4, 24, 4, 4},
                        {"narrower destination", 8, 4, 4, 8, 3, 4},
                        {"lower destination", 32, 4, 4, 32, 4, 3}};
  for (const Case& c : cases) {
    TestImage source(c.sourceBits, c.sw, c.sh), destination(c.destinationBits, c.dw, c.dh);
    // Mode 0 would turn 50 into 150, so even one combined pixel shows up in the comparison below.
    source.Fill(100);
    destination.Fill(50);
    RecordingMeter meter(0, 4);
    EXPECT_EQ(CombineMasks(source.get(), destination.get(), 0, &meter), E_FAIL) << c.what;
    EXPECT_EQ(destination.Pixels(), std::vector<uint8_t>(destination.Pixels().size(), 50));
    EXPECT_TRUE(meter.recorder.positions.empty());
  }
}

// ---- ThresholdMask and RemapMask ----

TEST(ThresholdMask, RaisesFromTheLevelOnAndTouchesOnlyThePlane) {
  for (int32_t bits : {8, 32}) {
    TestImage image(bits, 256, 1, 3);
    for (int32_t x = 0; x < 256; ++x) {
      image.Plane(x, 0) = static_cast<uint8_t>(x);
      // The first colour byte is marked so that a write outside the plane can be seen.
      if (bits == 32) image.At(x, 0)[0] = 1;
    }
    RecordingMeter meter(0, 8);
    ASSERT_EQ(ThresholdMask(image.get(), 248, &meter), S_OK);
    for (int32_t x = 0; x < 256; ++x) {
      // The level itself is included: 248 becomes 255 while 247 stays 247.
      ASSERT_EQ(image.Plane(x, 0), x >= 248 ? 255 : x) << x;
      if (bits == 32) {
        ASSERT_EQ(image.At(x, 0)[0], 1);
      }
    }
    EXPECT_TRUE(image.SpareIntact());
    EXPECT_EQ(meter.recorder.positions, std::vector<int32_t>{8});
  }
  // With a negative level each pixel is at or above it, so even the zeros of a new image become
  // 255.
  TestImage image(8, 3, 1);
  ASSERT_EQ(ThresholdMask(image.get(), -3, nullptr), S_OK);
  EXPECT_EQ(image.PlaneValues(), std::vector<uint8_t>(3, 255));
}

TEST(RemapMask, PassesThePlaneThroughTheTable) {
  uint8_t table[256];
  // The table falls from 255 at index 0 to 128 at index 255, and it gives indexes 0 and 1 the same
  // value. It changes almost all inputs, so a skipped pixel is easy to spot.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i / 2);
  // Only row 1 is filled in below. Row 0 keeps its initial zeros and must come out as table[0],
  // which is 255.
  TestImage image(32, 256, 2, 0, true);
  for (int32_t x = 0; x < 256; ++x) {
    image.Plane(x, 1) = static_cast<uint8_t>(x);
    image.At(x, 1)[2] = 42;
  }
  RecordingMeter meter(5, 5);
  ASSERT_EQ(RemapMask(image.get(), table, &meter), S_OK);
  for (int32_t x = 0; x < 256; ++x) {
    ASSERT_EQ(image.Plane(x, 1), table[x]);
    ASSERT_EQ(image.Plane(x, 0), table[0]);
    ASSERT_EQ(image.At(x, 1)[2], 42);
  }
  EXPECT_EQ(meter.recorder.positions, std::vector<int32_t>{10});
}

TEST(PlaneMaps, RefuseImagesWithoutAPlane) {
  uint8_t table[256] = {};
  // A 24-bit image has three colour bytes per pixel and no mask plane. That gives 4 * 4 * 3 = 48
  // bytes, all of which must still be 250 at the end.
  TestImage colour(24, 4, 4);
  colour.Fill(250);
  RecordingMeter meter(0, 8);
  EXPECT_EQ(ThresholdMask(colour.get(), 248, &meter), E_FAIL);
  EXPECT_EQ(RemapMask(colour.get(), table, &meter), E_FAIL);
  EXPECT_EQ(colour.Pixels(), std::vector<uint8_t>(48, 250));
  EXPECT_TRUE(meter.recorder.positions.empty());
}

// ---- Brightness scaling ----

TEST(ScaleMaskByBrightness, WhiteKeepsBlackClearsAndColoursScale) {
  struct Case {
    int32_t imageBits;
    uint8_t b, g, r, mask, result;
  };
  // The mask is multiplied by the sum of the three colours over 765. For 10, 20, 30 and a mask of
  // 200 that is 200 * 60 / 765 = 15.7, cut to 15.
  const Case cases[] = {{24, 255, 255, 255, 200, 200}, {32, 255, 255, 255, 200, 200},
                        {24, 0, 0, 0, 200, 0},         {24, 10, 20, 30, 200, 15},
                        {32, 10, 20, 30, 200, 15},     {24, 10, 20, 30, 0, 0}};
  for (const Case& c : cases) {
    for (int32_t maskBits : {8, 32}) {
      TestImage image(c.imageBits, 3, 3), mask(maskBits, 1, 1);
      uint8_t* p = image.At(2, 1);
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
      if (c.imageBits == 32) p[3] = 0;  // alpha plays no part
      mask.Plane(0, 0) = c.mask;
      // The right and bottom edges are exclusive, so this rectangle covers only pixel (2, 1). Its
      // top left corner corresponds to mask pixel (0, 0).
      const PixelRect rect{2, 1, 3, 2};
      ScaleMaskByBrightness(image.get(), mask.get(), &rect);
      EXPECT_EQ(mask.Plane(0, 0), c.result) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
  }
}

// Rectangle pixels beyond the image keep their mask value; the mask is read from row 0.
TEST(ScaleMaskByBrightness, SkipsRectanglePixelsOutsideTheImage) {
  TestImage image(24, 4, 3, 2);
  image.Fill(0);
  TestImage mask(8, 5, 4);
  mask.Fill(90);
  // Image columns 1 to 3 and rows 1 to 2 exist, and they map to mask columns 0 to 2 and rows 0 to
  // 1. The black image clears those six mask pixels.
  const PixelRect rect{1, 1, 6, 5};  // columns 1..5, rows 1..4 of a 4 x 3 image
  ScaleMaskByBrightness(image.get(), mask.get(), &rect);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(mask.Plane(x, y), (x < 3 && y < 2) ? 0 : 90) << x << "," << y;
  // Mask columns 2 and 3 of row 1 fall on image columns 0 and 1 of row 0. The mask offset has to
  // count from the unclipped corner, or the wrong pixels would be cleared.
  const PixelRect above{-2, -1, 2, 1};  // starts above and left of the image
  mask.Fill(90);
  ScaleMaskByBrightness(image.get(), mask.get(), &above);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(mask.Plane(x, y), (x >= 2 && x < 4 && y == 1) ? 0 : 90) << x << "," << y;
}

TEST(ScaleMaskByBlendedBrightness, AlphaPicksBetweenTheImages) {
  struct Case {
    uint8_t alpha;
    int topSum, bottomSum;
  };
  // Only the colour sums matter. With alpha 128, top 90 and bottom 700 the blend is 700 * 127 + 90
  // * 128 = 100420, and 100420 * 201 / 195075 gives 103.
  const Case cases[] = {{255, 300, 765}, {0, 300, 600}, {128, 90, 700}, {1, 765, 0}};
  for (const Case& c : cases) {
    TestImage top(32, 2, 2), bottom(24, 2, 2), mask(8, 1, 1);
    uint8_t* t = top.At(1, 1);
    // Splits the sum over three channels, with the last one taking the remainder: 700 becomes 233,
    // 233 and 234.
    t[0] = static_cast<uint8_t>(c.topSum / 3), t[1] = t[0],
    t[2] = static_cast<uint8_t>(c.topSum - 2 * t[0]);
    t[3] = c.alpha;
    uint8_t* u = bottom.At(1, 1);
    u[0] = static_cast<uint8_t>(c.bottomSum / 3), u[1] = u[0],
    u[2] = static_cast<uint8_t>(c.bottomSum - 2 * u[0]);
    mask.Plane(0, 0) = 201;
    const PixelRect rect{1, 1, 2, 2};
    ScaleMaskByBlendedBrightness(top.get(), bottom.get(), mask.get(), &rect);
    // The divisor is 765 * 255, the largest colour sum times the largest alpha. There is one
    // division at the end, so nothing is rounded between the blend and the scaling.
    const int expected = (c.bottomSum * (255 - c.alpha) + c.topSum * c.alpha) * 201 / 195075;
    EXPECT_EQ(mask.Plane(0, 0), expected) << int(c.alpha);
  }
  // Alpha 255 is the top image alone, 0 the bottom image alone.
  EXPECT_EQ((600 * 0 + 300 * 255) * 201 / 195075, 300 * 201 / 765);
}

TEST(ScaleMaskByBlendedBrightness, SkipsPixelsOutsideEitherImageAndOtherDepths) {
  // The bottom image is only two columns wide, so it limits the work to columns 0 and 1. Both
  // images start out as zeros, which is why those columns drop to 0.
  TestImage top(32, 4, 4), bottom(24, 2, 4), mask(32, 4, 4);
  mask.Fill(100);
  const PixelRect rect{0, 0, 4, 4};
  ScaleMaskByBlendedBrightness(top.get(), bottom.get(), mask.get(), &rect);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(mask.Plane(x, y), x < 2 ? 0 : 100) << x << "," << y;
      EXPECT_EQ(mask.At(x, y)[0], 100) << "colour byte of the mask";
    }
  // The top image must have an alpha byte. At 24 bits the call leaves the mask as it is, and the
  // call returns nothing to say so.
  TestImage wrongTop(24, 4, 4), fresh(8, 4, 4);
  fresh.Fill(100);
  ScaleMaskByBlendedBrightness(wrongTop.get(), bottom.get(), fresh.get(), &rect);
  EXPECT_EQ(fresh.PlaneValues(), std::vector<uint8_t>(16, 100));
}

}  // namespace
}  // namespace lmx::testing
