// The vector rows of the filters and mask operations against their per-pixel loops, on every
// vector target the machine runs (and the portable fallback), at several thread counts.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/filters.h"
#include "imaging/filters_internal.h"
#include "imaging/parallel.h"
#include "tests/support/vector_targets.h"
#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

TEST(BlurVectorRows, MatchThePerPixelRowsOnEveryTargetRadiusAndThreadCount) {
  // Every radius the pipelines pass (3, and the soft edge 1..10), the widest window the
  // vector rows take and the first they leave.
  const int32_t radii[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17};
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (int32_t threads : {1, 3}) {
      SetThreadCount(threads);
      uint32_t seed = 1;
      for (const Shape& shape : kShapes) {
        for (int32_t radius : radii) {
          std::mt19937 random(seed++);
          TestImage source(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
          (seed % 2 ? source.FillRandom(random) : source.FillBlobs(random));
          TestImage scalar(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
          TestImage fast = scalar;
          ASSERT_EQ(S_OK, detail::BoxBlurMaskScalar(source.get(), scalar.get(), radius, nullptr));
          ASSERT_EQ(S_OK, BoxBlurMask(source.get(), fast.get(), radius, nullptr));
          ASSERT_EQ(scalar.Pixels(), fast.Pixels())
              << hwy::TargetName(target) << " threads " << threads << " radius " << radius << " "
              << shape.width << "x" << shape.height << " bits " << shape.bits;
          ASSERT_TRUE(fast.SpareIntact());
        }
      }
    }
  }
}

// The row's division against the integer one for every sum a window can give: every divisor
// up to 512, and the areas of the windows up to the widest vector one and of the widest window.
TEST(BlurVectorRows, DivisionIsExactForEverySumOfEveryArea) {
  std::vector<uint32_t> areas;
  for (uint32_t d = 1; d <= 512; ++d) areas.push_back(d);
  for (uint32_t k = 23; k <= 33; k += 2) areas.push_back(k * k);
  areas.push_back(255 * 255);
  std::vector<int32_t> sums;
  std::vector<uint8_t> out, expected;
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (uint32_t area : areas) {
      const int32_t count = static_cast<int32_t>(255 * area + 1);
      sums.resize(static_cast<size_t>(count));
      expected.resize(sums.size());
      out.assign(sums.size(), 0);
      for (int32_t n = 0; n < count; ++n) {
        sums[static_cast<size_t>(n)] = n;
        expected[static_cast<size_t>(n)] = static_cast<uint8_t>(static_cast<uint32_t>(n) / area);
      }
      detail::BlurRowFast(sums.data(), 1, area, out.data(), count);
      ASSERT_EQ(expected, out) << hwy::TargetName(target) << " area " << area;
    }
  }
}

// The erosion's vector passes against the direct minimum (plain loops throughout): every
// window the pipelines pass (2 * soft edge + 1), even ones, the widest of the row-by-row
// passes and its neighbour, and windows of the running minima on both sides of their limit.
TEST(ErodeVectorRows, MatchTheDirectMinimumOnEveryTargetWindowAndThreadCount) {
  const int32_t windows[] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 15, 17, 19, 21, 32, 33, 35};
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (int32_t threads : {1, 3}) {
      SetThreadCount(threads);
      uint32_t seed = 3;
      for (const Shape& shape : kShapes) {
        for (int32_t window : windows) {
          std::mt19937 random(seed++);
          TestImage source(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
          (seed % 2 ? source.FillRandom(random) : source.FillBlobs(random));
          TestImage direct(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
          TestImage fast = direct;
          ASSERT_EQ(S_OK, detail::ErodeMaskDirect(source.get(), direct.get(), window, nullptr));
          ASSERT_EQ(S_OK, ErodeMask(source.get(), fast.get(), window, nullptr));
          ASSERT_EQ(direct.Pixels(), fast.Pixels())
              << hwy::TargetName(target) << " threads " << threads << " window " << window << " "
              << shape.width << "x" << shape.height << " bits " << shape.bits;
          ASSERT_TRUE(fast.SpareIntact());
        }
      }
    }
  }
}

// Every amount a caller may pass, selections of both depths with gaps (blobs of zeros) and
// images whose selected levels span much or little.
TEST(StretchVectorRows, MatchThePerPixelRowsOnEveryTargetAmountAndThreadCount) {
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (int32_t threads : {1, 3}) {
      SetThreadCount(threads);
      uint32_t seed = 9;
      for (const Shape& shape : kShapes) {
        for (int32_t maskBits : {8, 32}) {
          for (int32_t amount = -1; amount <= 11; ++amount) {
            std::mt19937 random(seed++);
            TestImage image(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
            TestImage mask(maskBits, shape.width, shape.height, 1, !shape.bottomUp);
            image.FillRandom(random);
            mask.FillBlobs(random);
            if (amount % 3 == 0) {  // a narrow band of levels
              for (int32_t y = 0; y < shape.height; ++y)
                for (int32_t x = 0; x < shape.width; ++x)
                  image.Plane(x, y) = static_cast<uint8_t>(100 + image.Plane(x, y) % 9);
            }
            TestImage scalar = image, fast = image;
            ASSERT_EQ(S_OK,
                      detail::StretchMaskLevelsScalar(scalar.get(), mask.get(), amount, nullptr));
            ASSERT_EQ(S_OK, StretchMaskLevels(fast.get(), mask.get(), amount, nullptr));
            ASSERT_EQ(scalar.Pixels(), fast.Pixels())
                << hwy::TargetName(target) << " threads " << threads << " amount " << amount << " "
                << shape.width << "x" << shape.height << " bits " << shape.bits << " mask bits "
                << maskBits;
            ASSERT_TRUE(fast.SpareIntact());
          }
        }
      }
    }
  }
}

// The forcing must reach more than one target, or the comparisons above prove little.
TEST(FilterVectorRows, MachineOffersTheFallbackAndAVectorTarget) {
  const std::vector<int64_t> targets = Targets();
  bool fallback = false;
  for (int64_t t : targets) fallback |= (t & (HWY_EMU128 | HWY_SCALAR)) != 0;
  EXPECT_TRUE(fallback);
  EXPECT_GE(targets.size(), 2u);
}

}  // namespace
}  // namespace lmx::testing
