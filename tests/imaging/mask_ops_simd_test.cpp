// The vector rows of the in-place plane maps against their per-pixel loops, on every vector
// target the machine runs (and the portable fallback), at several thread counts.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/mask_ops.h"
#include "imaging/mask_ops_internal.h"
#include "tests/support/vector_targets.h"
#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

// Every byte value at every position of a vector: row y holds (x + y) mod 256.
TestImage EveryValueAtEveryLane(int32_t width) {
  // The 64 rows are enough for vectors of up to 64 bytes. Lane 0 of such a vector sees columns 0,
  // 64, 128 and 192, so over rows 0 to 63 it holds each of the 256 values. The cast wraps the sum,
  // so column 300 of row 0 holds 44.
  TestImage image(8, width, 64, 3);
  for (int32_t y = 0; y < image.height(); ++y)
    for (int32_t x = 0; x < width; ++x) image.Plane(x, y) = static_cast<uint8_t>(x + y);
  return image;
}

// Every level a caller can pass that changes the answer, and both extremes.
TEST(MaskMapVectorRows, ThresholdMatchesThePerPixelLoopForEveryLevel) {
  // The two extremes would give wrong answers if a level were narrowed to a byte before it is
  // compared.
  std::vector<int32_t> levels = {INT_MIN, INT_MAX};
  // Levels from -2 to 257 reach just past both ends of the byte range, where either all pixels or
  // none are raised.
  for (int32_t level = -2; level <= 257; ++level) levels.push_back(level);
  const TestImage source = EveryValueAtEveryLane(301);
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (int32_t level : levels) {
      // Both maps work in place, so each level starts from two new copies of the same source.
      TestImage scalar = source, fast = source;
      ASSERT_EQ(S_OK, detail::ThresholdMaskScalar(scalar.get(), level, nullptr));
      ASSERT_EQ(S_OK, ThresholdMask(fast.get(), level, nullptr));
      ASSERT_EQ(scalar.Pixels(), fast.Pixels()) << hwy::TargetName(target) << " level " << level;
      ASSERT_TRUE(fast.SpareIntact());
    }
  }
}

TEST(MaskMapVectorRows, RemapMatchesThePerPixelLoopForRandomTables) {
  const TestImage everyValue = EveryValueAtEveryLane(301);
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    // Seeding inside the target loop gives each target the same eight tables, so a failing trial
    // can be compared across targets.
    std::mt19937 random(5);
    for (int trial = 0; trial < 8; ++trial) {
      uint8_t table[256];
      for (auto& entry : table) entry = static_cast<uint8_t>(random());
      TestImage scalar = everyValue, fast = everyValue;
      ASSERT_EQ(S_OK, detail::RemapMaskScalar(scalar.get(), table, nullptr));
      ASSERT_EQ(S_OK, RemapMask(fast.get(), table, nullptr));
      ASSERT_EQ(scalar.Pixels(), fast.Pixels()) << hwy::TargetName(target) << " trial " << trial;
    }
  }
}

TEST(MaskMapVectorRows, MatchThePerPixelLoopsOnEveryShapeAndThreadCount) {
  for (int64_t target : Targets()) {
    ForcedTarget forced(target);
    for (int32_t threads : {1, 3}) {
      SetThreadCount(threads);
      // The seed restarts at 11 for each target and thread count. A given shape therefore gets the
      // same pixels and table in each combination.
      uint32_t seed = 11;
      for (const Shape& shape : kShapes) {
        std::mt19937 random(seed++);
        TestImage source(shape.bits, shape.width, shape.height, shape.spare, shape.bottomUp);
        source.FillRandom(random);
        uint8_t table[256];
        for (auto& entry : table) entry = static_cast<uint8_t>(random());
        TestImage scalar = source, fast = source;
        ASSERT_EQ(S_OK, detail::ThresholdMaskScalar(scalar.get(), 248, nullptr));
        ASSERT_EQ(S_OK, ThresholdMask(fast.get(), 248, nullptr));
        // The remap runs on the thresholded pixels, so the single comparison below covers the two
        // maps in sequence.
        ASSERT_EQ(S_OK, detail::RemapMaskScalar(scalar.get(), table, nullptr));
        ASSERT_EQ(S_OK, RemapMask(fast.get(), table, nullptr));
        ASSERT_EQ(scalar.Pixels(), fast.Pixels())
            << hwy::TargetName(target) << " threads " << threads << " " << shape.width << "x"
            << shape.height << " bits " << shape.bits;
        ASSERT_TRUE(fast.SpareIntact());
      }
    }
  }
}

}  // namespace
}  // namespace lmx::testing
