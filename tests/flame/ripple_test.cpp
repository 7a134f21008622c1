#include "flame/ripple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "flame/ripple_internal.h"
#include "platform/memory.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace {

using lmx::testing::TestImage;
namespace detail = lmx::ripple_detail;

void FillRandom(TestImage& image, uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& b : image.Memory()) b = static_cast<uint8_t>(rng());
}

std::vector<float> WaveTable(int32_t L, int32_t amplitude, int32_t rippleScale, int32_t phase) {
  std::vector<float> table(3 * static_cast<size_t>(L) + 1, -99.0f);
  detail::FillWaveTable(table.data(), L, amplitude, rippleScale, phase);
  return table;
}

using Warp = HRESULT (*)(const lmx::ImageBuffer*, const lmx::ImageBuffer*, int32_t, int32_t,
                         const float*, lmx::ProgressMeter*);

struct WarpCase {
  const char* name;
  Warp warp;
  int32_t bits;
  int32_t warpMode;
};
const WarpCase kWarps[] = {
    {"Nearest8", lmx::RippleWarpNearest8, 8, 2},
    {"Nearest32", lmx::RippleWarpNearest32, 32, 2},
    {"Smooth8", lmx::RippleWarpSmooth8, 8, 3},
    {"Smooth32", lmx::RippleWarpSmooth32, 32, 3},
};

TEST(WaveTable, SwellsAndFadesWithinTheAmplitude) {
  // L 17, amplitude 60, scale 1: N = 51 and A = 2 * 60 / 75 = 1.6.
  for (int32_t phase : {-90, 0, 37, 270}) {
    std::vector<float> t = WaveTable(17, 60, 1, phase);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[51], t[50]);
    float largest = 0;
    for (float v : t) {
      EXPECT_LE(std::fabs(v), 1.6f);
      largest = std::max(largest, std::fabs(v));
    }
    EXPECT_GT(largest, 1.2f) << phase;
  }
  // The entry in the middle, where the envelope is 1: sin(25 * K2) x (wave x A).
  std::vector<float> t = WaveTable(17, 60, 1, 0);
  double expected = std::sin(25 * (3.14159265359 / 51)) *
                    (std::sin((25 % 17) * (6.28318530718 / 17) + 0.0) * 1.6);
  EXPECT_EQ(t[25], static_cast<float>(expected));
  EXPECT_EQ(WaveTable(17, 60, -1, 45), std::vector<float>(52, 0.0f));
}

TEST(WaveTable, LookupInterpolatesAndWraps) {
  const float t[] = {0.0f, 1.0f, 3.0f, 3.0f};  // N = 3
  const struct {
    double s, value;
  } cases[] = {{0.0, 0.0}, {0.5, 0.5}, {1.25, 1.5}, {2.5, 3.0}, {3.5, 0.5}, {7.0, 1.0}};
  for (const auto& c : cases) EXPECT_EQ(detail::WaveLookup(t, 3, c.s), c.value) << c.s;
}

// With every table entry 0.5 every pixel samples half a pixel down and right: the bilinear
// warp averages the 2 x 2 block (weights 64 each), the last column takes column width - 1
// unblended, the last row blends with itself; the nearest warp rounds 0.5 up to a shift of 1,
// clamped to the last row and column. With -0.5 the positions move up and left: the bilinear
// fractions there are negative and count as 0 (edge value), so the first row and column take
// a one-way blend, and the nearest warp shifts by -1, clamped to row and column 0.
TEST(RippleWarps, HandDerivedConstantShifts) {
  const int32_t w = 5, h = 4;
  for (const WarpCase& wc : kWarps) {
    for (float shift : {0.5f, -0.5f}) {
      TestImage src(wc.bits, w, h, 3), dst(wc.bits, w, h, 3);
      dst.Fill(0x11);
      FillRandom(src, 3);
      std::vector<float> table(3 * 7 + 1, shift);
      ASSERT_EQ(wc.warp(src.get(), dst.get(), 7, 21, table.data(), nullptr), S_OK);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          int expected;
          auto v = [&](int32_t cx, int32_t cy) { return static_cast<int>(src.Plane(cx, cy)); };
          if (wc.warpMode < 3) {
            int32_t d = shift > 0 ? 1 : -1;
            expected = v(std::clamp(x + d, 0, w - 1), std::clamp(y + d, 0, h - 1));
          } else if (shift > 0) {
            int32_t y1 = std::min(y + 1, h - 1);
            expected =
                x == w - 1
                    ? v(w - 1, y)
                    : (64 * v(x, y) + 64 * v(x + 1, y1) + 64 * v(x, y1) + 64 * v(x + 1, y)) >> 8;
          } else {
            // Row position y - 0.5, column x - 0.5.
            int32_t r = y == 0 ? 0 : y - 1, c = x == 0 ? 0 : x - 1;
            int fr = y == 0 ? 0 : 128, fc = x == 0 ? 0 : 128;
            int p = fr * fc / 256, q = fr - p, s = fc - p;
            expected = ((256 - s - q - p) * v(c, r) + p * v(c + 1, r + 1) + q * v(c, r + 1) +
                        s * v(c + 1, r)) >>
                       8;
          }
          EXPECT_EQ(dst.Plane(x, y), expected)
              << wc.name << " shift " << shift << " at " << x << ", " << y;
          if (wc.bits == 32) {
            const uint8_t* px = lmx::PixelAt(dst.buffer(), x, y);
            EXPECT_EQ(px[0], 0x11);
            EXPECT_EQ(px[1], 0x11);
            EXPECT_EQ(px[2], 0x11);
          }
        }
      }
    }
  }
}

TEST(ApplyRipple, ZeroScaleCopiesThePlane) {
  for (const WarpCase& wc : kWarps) {
    TestImage src(wc.bits, 19, 13, 3), dst(wc.bits, 19, 13, 3);
    FillRandom(src, 5);
    ASSERT_EQ(lmx::ApplyRipple(src.get(), dst.get(), 17, 60, -1, 1, 30, wc.warpMode, nullptr),
              S_OK);
    for (int32_t y = 0; y < 13; ++y) {
      for (int32_t x = 0; x < 19; ++x) ASSERT_EQ(dst.Plane(x, y), src.Plane(x, y)) << wc.name;
    }
  }
}

// ApplyRipple reads its displacements from caches; the warps read the table. They agree.
TEST(ApplyRipple, MatchesTheTableWarps) {
  const struct {
    int32_t width, height, L, amplitude, rippleScale, phase;
  } cases[] = {{64, 48, 17, 60, 1, 0},       {31, 77, 10, 100, 3, -90}, {5, 3, 50, 10, 0, 936},
               {1, 9, 13, 80, 7, 180},       {40, 1, 1, 100, 20, 45},   {23, 19, 2, 55, 200, -370},
               {128, 9, 33, 90, 1000000, 12}};
  for (const auto& c : cases) {
    for (const WarpCase& wc : kWarps) {
      TestImage src(wc.bits, c.width, c.height, 3), viaApply(wc.bits, c.width, c.height, 3),
          viaWarp(wc.bits, c.width, c.height, 3);
      viaApply.Fill(1);
      viaWarp.Fill(1);
      FillRandom(src, 7);
      ASSERT_EQ(lmx::ApplyRipple(src.get(), viaApply.get(), c.L, c.amplitude, c.rippleScale, 1,
                                 c.phase, wc.warpMode, nullptr),
                S_OK);
      std::vector<float> table = WaveTable(c.L, c.amplitude, c.rippleScale, c.phase);
      ASSERT_EQ(wc.warp(src.get(), viaWarp.get(), c.L, 3 * c.L, table.data(), nullptr), S_OK);
      EXPECT_EQ(viaApply.Memory(), viaWarp.Memory())
          << wc.name << " " << c.width << "x" << c.height;
    }
  }
}

// Displacements far outside the image, up to ones no integer holds, end at the image's edge:
// every pixel takes the value of an edge pixel (where the column shift is 0, the row shift
// still lands on the first or last row, and the blend has zero weights off that pixel).
TEST(ApplyRipple, HugeDisplacementsTakeEdgeValues) {
  for (const WarpCase& wc : kWarps) {
    for (int32_t scale : {400, 2147483647}) {
      TestImage src(wc.bits, 9, 7, 3), dst(wc.bits, 9, 7, 3);
      FillRandom(src, 11);
      ASSERT_EQ(lmx::ApplyRipple(src.get(), dst.get(), 10, 2147483647, scale, 1, 77, wc.warpMode,
                                 nullptr),
                S_OK);
      for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
          bool found = false;
          for (int32_t i = 0; i < 9 && !found; ++i) {
            found = dst.Plane(x, y) == src.Plane(i, 0) || dst.Plane(x, y) == src.Plane(i, 6);
          }
          for (int32_t i = 0; i < 7 && !found; ++i) {
            found = dst.Plane(x, y) == src.Plane(0, i) || dst.Plane(x, y) == src.Plane(8, i);
          }
          EXPECT_TRUE(found) << wc.name << " at " << x << ", " << y;
        }
      }
    }
  }
}

TEST(ApplyRipple, RefusedCallsWriteNothing) {
  TestImage src(8, 8, 6, 3), dst(8, 8, 6, 3), src24(24, 8, 6, 3), dst24(24, 8, 6, 3),
      other(8, 9, 6, 3), dst32(32, 8, 6, 3);
  src.Fill(50);
  dst.Fill(9);
  const struct {
    const TestImage* src;
    const TestImage* dst;
    int32_t waveLength, enabled;
    HRESULT expected;
  } cases[] = {
      {&src, &dst, 17, 0, S_OK},         {&src, &dst, 0, 1, E_INVALIDARG},
      {&src, &dst, -4, 1, E_INVALIDARG}, {&src24, &dst24, 17, 1, E_FAIL},
      {&src, &other, 17, 1, E_FAIL},     {&src, &dst32, 17, 1, E_FAIL},
  };
  for (const auto& c : cases) {
    long attempts = allocation_faults::Attempts();
    std::vector<uint8_t> before = c.dst->Memory();
    EXPECT_EQ(
        lmx::ApplyRipple(c.src->get(), c.dst->get(), c.waveLength, 60, 1, c.enabled, 0, 3, nullptr),
        c.expected);
    EXPECT_EQ(allocation_faults::Attempts(), attempts);
    EXPECT_EQ(c.dst->Memory(), before);
  }
}

TEST(ApplyRipple, ReportsAnUnobtainableTable) {
  for (int32_t waveLength : {17, 2000000000}) {
    TestImage src(8, 8, 6, 3), dst(8, 8, 6, 3);
    src.Fill(50);
    dst.Fill(9);
    lmx::testing::ReportRecorder reports;
    long live = allocation_faults::LiveBlocks();
    if (waveLength == 17) allocation_faults::FailNth(1);
    EXPECT_EQ(lmx::ApplyRipple(src.get(), dst.get(), waveLength, 60, 1, 1, 0, 3, nullptr),
              E_OUTOFMEMORY);
    allocation_faults::Reset();
    ASSERT_EQ(reports.Records().size(), 1u);
    const auto& r = reports.Records()[0];
    EXPECT_EQ(r.errorClass, 0);
    EXPECT_EQ(r.errorCode, 1);
    EXPECT_EQ(r.sourceId, 5);
    EXPECT_EQ(r.sourceLine, 54);
    EXPECT_EQ(allocation_faults::LiveBlocks(), live);
    for (uint8_t b : dst.Pixels()) ASSERT_EQ(b, 9);
    ASSERT_TRUE(dst.SpareIntact());
  }
}

TEST(ApplyRipple, MovesTheMeterOncePerRow) {
  for (int32_t warpMode : {2, 3}) {
    TestImage src(8, 6, 4, 3), dst(8, 6, 4, 3);
    lmx::testing::ProgressRecorder recorder;
    lmx::ProgressMeter meter;
    meter.enabled = 1;
    meter.position = 10;
    meter.stepSize = 100;
    meter.progress = &recorder;
    ASSERT_EQ(lmx::ApplyRipple(src.get(), dst.get(), 17, 60, 1, 1, 0, warpMode, &meter), S_OK);
    EXPECT_EQ(recorder.positions, (std::vector<int32_t>{35, 60, 85}));
    meter.progress = nullptr;
  }
}

}  // namespace
