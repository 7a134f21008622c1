/*
 * Checks the noise functions against hand-derived values, exact identities and repeatable inputs.
 * InitNoiseTables builds two process-wide tables, a permutation and a set of gradient vectors,
 * which GradientNoise reads and Turbulence sums over octaves. The tables must therefore exist
 * before a noise call and be freed afterwards; the NoiseTables fixture does both around each of
 * its tests, while the lifetime tests manage the tables themselves to count blocks and inject
 * failures. Most comparisons are exact, so a change in the order of the floating-point operations
 * can fail them.
 */
#include "flame/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/memory.h"
#include "tests/support/report_recorder.h"

namespace {

constexpr int32_t kSize = 50;

class NoiseTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lmx::InitNoiseTables(kSize), 1); }
  void TearDown() override { lmx::FreeNoiseTables(); }
};

// The values fit 1 - 3t² + 2|t|³ for |t| up to 1, and 0 beyond. At 0.25 that is 1 - 0.1875 +
// 0.03125 = 0.84375, which a double holds exactly, so plain equality works.
TEST(NoiseWeight, FallsFromOneToZeroSymmetrically) {
  const struct {
    double t, weight;
  } cases[] = {{0.0, 1.0},  {0.25, 0.84375}, {-0.25, 0.84375}, {0.5, 0.5},
               {-0.5, 0.5}, {1.0, 0.0},      {-1.0, 0.0},      {3.5, 0.0}};
  for (const auto& c : cases) EXPECT_EQ(lmx::NoiseWeight(c.t), c.weight) << c.t;
}

TEST_F(NoiseTables, FixedSeedGivesTheKnownPermutation) {
  const int32_t* perm = lmx::NoisePermutation();
  ASSERT_NE(perm, nullptr);
  // Pins the shuffle itself: a different generator, seed or draw order would still give a valid
  // permutation but change every noise value.
  const int32_t first[] = {0, 44, 2, 12, 4, 25, 6, 1, 45, 14};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(perm[i], first[i]) << i;

  // Entries 0 .. n-1 are a permutation; the copy repeats them, entry n taking entry 0.
  std::vector<int> seen(kSize, 0);
  for (int i = 0; i < kSize; ++i) {
    // The range checks must stop the test before the value is used as an index into seen.
    ASSERT_GE(perm[i], 0);
    ASSERT_LT(perm[i], kSize);
    ++seen[perm[i]];
  }
  for (int i = 0; i < kSize; ++i) EXPECT_EQ(seen[i], 1) << i;
  // The loop runs two past the table size, so entries 50 to 101 are read and the table needs 2n +
  // 2 of them. Entry 100 equals entry 50, which in turn equals entry 0.
  for (int i = 0; i <= kSize + 1; ++i) EXPECT_EQ(perm[kSize + i], perm[i]) << i;
}

TEST_F(NoiseTables, GradientsAreUnitVectorsInDrawOrder) {
  const double* g = lmx::NoiseGradients();
  ASSERT_NE(g, nullptr);
  // The signs of the first two vectors pin the draw order: all three components of vector 0 are
  // negative and those of vector 1 positive.
  for (int d = 0; d < 3; ++d) {
    EXPECT_LT(g[d], 0.0);
    EXPECT_GT(g[3 + d], 0.0);
  }
  for (int i = 0; i < 2 * kSize + 2; ++i) {
    const double* v = g + 3 * i;
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12) << i;
    if (i >= kSize) {
      EXPECT_EQ(v[0], g[3 * (i - kSize)]) << i;
    }
  }
}

TEST_F(NoiseTables, VanishesAtWholeCoordinates) {
  // The last two points have a fractional depth, so whole x and y alone must bring the noise to
  // zero.
  const double points[][3] = {{0, 0, 0}, {3, 7, 1}, {49, 2, 10}, {12, 0, 0.37}, {5, 9, 2.5}};
  for (const auto& p : points) {
    EXPECT_EQ(lmx::GradientNoise(p[0], p[1], p[2], kSize), 0.0)
        << p[0] << ", " << p[1] << ", " << p[2];
  }
}

TEST_F(NoiseTables, DepthBlendsTheTwoLayers) {
  const double x = 2.3, y = 4.6;
  double l0 = lmx::GradientNoise(x, y, 3.0, kSize);
  double l1 = lmx::GradientNoise(x, y, 4.0, kSize);
  // Equal layers would let the two blend checks below pass with any weight.
  EXPECT_NE(l0, l1);
  EXPECT_EQ(lmx::GradientNoise(x, y, 3.5, kSize), l1 + (l0 - l1) * 0.5);
  // The nearer layer gets NoiseWeight of the depth fraction, here 0.25, so layer 3 counts 0.84375
  // and layer 4 the rest.
  EXPECT_EQ(lmx::GradientNoise(x, y, 3.25, kSize), l1 + (l0 - l1) * 0.84375);
}

TEST_F(NoiseTables, NegativeCoordinatesStayInsideTheTables) {
  // Reachable through a frame index beyond the frame count; indices wrap non-negatively.
  for (double c : {-0.25, -1.5, -49.75, -50.5, -1234.125}) {
    // Halving c for y gives that axis its own cell and fraction: -50.5 becomes -25.25.
    double v = lmx::GradientNoise(c, 0.5 * c, c, kSize);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(std::fabs(v), 2.0);
    EXPECT_GE(lmx::Turbulence(c, c, c, kSize, 1.0, 5.0, 0), 0.0);
  }
}

TEST_F(NoiseTables, LatticeRepeatsEveryTableLengthInEachAxis) {
  // Whole multiples of the table size move every lattice index by that much, near and far,
  // and the fractions stay exact. (Below zero truncation moves the fractions instead.)
  const double x = 2.25, y = 7.625, z = 1.375;
  const double base = lmx::GradientNoise(x, y, z, kSize);
  for (int shift : {1, 2, 3, 4, 5, 9, 40}) {
    const double d = shift * kSize;
    EXPECT_EQ(lmx::GradientNoise(x + d, y, z, kSize), base) << "x " << shift;
    EXPECT_EQ(lmx::GradientNoise(x, y + d, z, kSize), base) << "y " << shift;
    EXPECT_EQ(lmx::GradientNoise(x, y, z + d, kSize), base) << "z " << shift;
  }
}

TEST_F(NoiseTables, TurbulenceSumsOctaves) {
  const double x = 1.3, y = 0.7, z = 0.4;
  auto a = [](double v) { return std::fabs(v); };
  double n1 = lmx::GradientNoise(x, y, z, kSize);
  double n2 = lmx::GradientNoise(2 * x, 2 * y, 2 * z, kSize);
  double n3 = lmx::GradientNoise(4 * x, 4 * y, 4 * z, kSize);
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 1.0, 1.0, 0), a(n1));
  // A range of 1.0 to 2.5 holds two whole octaves and half of a third. Each octave doubles the
  // coordinates and halves the amplitude, so the third adds 0.5 * |n3| / 4.
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 1.0, 2.5, 0), a(n1) + a(n2) / 2 + 0.5 * (a(n3) / 4));
  // With the last argument 1 the octaves keep their sign, so they can cancel.
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 1.0, 2.0, 1), n1 + n2 / 2);
  // lowOctave only sets the count; with it above highOctave nothing is summed.
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 3.0, 1.0, 0), 0.0);
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 3.0, 4.0, 0), a(n1) + a(n2) / 2);
}

TEST_F(NoiseTables, TurbulenceAtAPreparedDepthIsTurbulence) {
  struct Case {
    double z, low, high;
  };
  // Whole and fractional depths, depths that wrap past the table size, a partial top octave,
  // and an empty octave range.
  const Case cases[] = {{0.37, 1.0, 5.0}, {0.0, 1.0, 5.0}, {3.0, 1.0, 5.0},   {31.5, 1.0, 5.0},
                        {0.5, 1.0, 2.5},  {7.25, 2.0, 4.75}, {0.5, 3.0, 1.0}, {1.0, 0.0, 15.0}};
  std::mt19937 rng(5);
  // The range reaches below zero and past the table size of 50, so both kinds of wrapping are
  // compared.
  std::uniform_real_distribution<double> coordinate(-3.0, 60.0);
  for (const Case& c : cases) {
    lmx::TurbulenceDepth depth;
    ASSERT_TRUE(lmx::PrepareTurbulenceDepth(c.z, kSize, c.low, c.high, &depth));
    for (int i = 0; i < 300; ++i) {
      const double x = coordinate(rng), y = coordinate(rng);
      for (int32_t keepSign : {0, 1}) {
        // One prepared depth serves many x, y pairs and must match the direct call bit for bit,
        // with signs kept or dropped.
        ASSERT_EQ(lmx::TurbulenceAtDepth(depth, x, y, keepSign),
                  lmx::Turbulence(x, y, c.z, kSize, c.low, c.high, keepSign))
            << c.z << " " << c.low << ".." << c.high << " at " << x << ", " << y;
      }
    }
  }
  lmx::TurbulenceDepth depth;
  EXPECT_FALSE(lmx::PrepareTurbulenceDepth(0.5, kSize, 1.0, 40.0, &depth));  // too many octaves
  // The fixture's TearDown frees again after this, which relies on a second free doing nothing.
  lmx::FreeNoiseTables();
  EXPECT_FALSE(lmx::PrepareTurbulenceDepth(0.5, kSize, 1.0, 5.0, &depth));
}

TEST_F(NoiseTables, TurbulenceReducesCoordinatesPastTheTableSize) {
  // 30 doubles to 60, which exceeds 50 and becomes 10.
  const double x = 30.25, y = 0.5, z = 0.0;
  // The second octave's x is 60.5 - 50 = 10.5; these fractions are exact in binary, so the
  // subtraction loses nothing.
  double expected = std::fabs(lmx::GradientNoise(x, y, z, kSize)) +
                    std::fabs(lmx::GradientNoise(2 * x - kSize, 2 * y, z, kSize)) / 2;
  EXPECT_EQ(lmx::Turbulence(x, y, z, kSize, 1.0, 2.0, 0), expected);
}

TEST_F(NoiseTables, FlameTurbulenceIsNeverNegative) {
  for (int i = 0; i < 400; ++i) {
    // x climbs to about 69, past the table size, while z cycles through 0 to 1 in steps of 0.01.
    double x = i * 0.173, y = i * 0.071, z = (i % 101) * 0.01;
    ASSERT_GE(lmx::Turbulence(x, y, z, kSize, 1.0, 5.0, 0), 0.0) << i;
  }
}

TEST(NoiseTableLifetime, FreeClearsBothTablesAndReleasesThem) {
  long live = allocation_faults::LiveBlocks();
  ASSERT_EQ(lmx::InitNoiseTables(kSize), 1);
  // One block for each of the two tables.
  EXPECT_EQ(allocation_faults::LiveBlocks(), live + 2);
  lmx::FreeNoiseTables();
  EXPECT_EQ(lmx::NoisePermutation(), nullptr);
  EXPECT_EQ(lmx::NoiseGradients(), nullptr);
  EXPECT_EQ(allocation_faults::LiveBlocks(), live);
  lmx::FreeNoiseTables();  // harmless without tables
}

TEST(NoiseTableLifetime, ReportsEachFailedAllocationAtItsSite) {
  const struct {
    long failing;
    int32_t line;
  } cases[] = {{1, 160}, {2, 165}};
  for (const auto& c : cases) {
    // A fresh recorder for each case, in place before the call, lets the test demand exactly one
    // record.
    lmx::testing::ReportRecorder reports;
    long live = allocation_faults::LiveBlocks();
    allocation_faults::FailNth(c.failing);
    EXPECT_EQ(lmx::InitNoiseTables(kSize), 0);
    // Ends the injection straight after the call under test, before any checks run.
    allocation_faults::Reset();
    ASSERT_EQ(reports.Records().size(), 1u) << c.line;
    const auto& r = reports.Records()[0];
    EXPECT_EQ(r.errorClass, 0);
    EXPECT_EQ(r.errorCode, 1);
    EXPECT_EQ(r.sourceId, 2);
    EXPECT_EQ(r.sourceLine, c.line);
    // When the second allocation fails, the first block must already have been given back, and
    // both pointers below must read null.
    EXPECT_EQ(allocation_faults::LiveBlocks(), live) << c.line;
    EXPECT_EQ(lmx::NoisePermutation(), nullptr);
    EXPECT_EQ(lmx::NoiseGradients(), nullptr);
  }
}

}  // namespace
