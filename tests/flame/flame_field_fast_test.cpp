// The fast flame sweeps against their plain line-by-line twin: the same bytes and the same
// draws for every direction, depth and thread count, on planes that steer the fast paths'
// shortcuts (empty spans, runs of 255, ties between equal maxima, long stretches).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "flame/flame_field.h"
#include "flame/flame_field_internal.h"
#include "flame/random.h"
#include "imaging/parallel.h"
#include "tests/support/test_images.h"

namespace {

using lmx::testing::TestImage;

enum class Plane { kNoise, kTitle, kSparks, kPlateaus, kPierced };

uint8_t PlaneValue(Plane kind, int32_t x, int32_t y, std::mt19937& rng) {
  switch (kind) {
    case Plane::kNoise:
      return rng() % 5 < 2 ? 0 : static_cast<uint8_t>(rng());
    case Plane::kTitle: {
      // Solid blocks with a soft rim, wide gaps of nothing between them.
      const int32_t bx = x % 53, by = y % 47;
      if (bx >= 12 && bx < 40 && by >= 9 && by < 36) return 255;
      if (bx >= 10 && bx < 42 && by >= 7 && by < 38) return 120;
      return 0;
    }
    case Plane::kSparks:
      return rng() % 97 == 0 ? static_cast<uint8_t>(1 + rng() % 255) : 0;
    case Plane::kPlateaus:
      // Long runs of a few levels below 255: maxima tie within and across blocks.
      return static_cast<uint8_t>(((x / 37 + y / 29) % 4) * 60);
    case Plane::kPierced:
      // Solid 255 with holes: runs of 255 starts that strokes from the holes have partly
      // visited already, across every word of flags.
      return rng() % 7 == 0 ? static_cast<uint8_t>(rng() % 3 * 100) : 255;
  }
  return 0;
}

// Spare bytes after each row, and bottom-up rows for every other seed.
TestImage MakeSource(Plane kind, int32_t width, int32_t height, int32_t bits, uint32_t seed) {
  TestImage image(bits, width, height, 5, seed % 2 == 1);
  std::mt19937 rng(seed);
  image.FillRandom(rng);  // the other channels
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image.Plane(x, y) = PlaneValue(kind, x, y, rng);
  }
  return image;
}

struct Field {
  std::vector<uint8_t> bytes;
  uint32_t state;  // the generator after the field: the draws taken
};

class FastSweeps : public ::testing::Test {
 protected:
  void TearDown() override { lmx::SetThreadCount(0); }

  // The plain field once, then the fast one with each thread count; 0 is every core.
  static void ExpectSameAsPlain(const TestImage& src, int32_t direction, int32_t reach,
                                const std::string& what) {
    auto run = [&](bool plain) {
      TestImage dst(src.buffer().bitsPerPixel, src.width(), src.height(), 3,
                    src.buffer().stride < 0);
      dst.Fill(0x5A);
      lmx::SeedRandom(static_cast<uint32_t>(direction) * 2654435761u + 7);
      const HRESULT hr =
          plain ? lmx::flame_detail::GenerateFlameFieldPlain(src.get(), dst.get(), direction,
                                                             reach, 37, nullptr)
                : lmx::GenerateFlameField(src.get(), dst.get(), direction, reach, 37, nullptr);
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(dst.SpareIntact());
      return Field{dst.Memory(), lmx::RandomState()};
    };
    lmx::SetThreadCount(1);
    const Field expected = run(true);
    for (int32_t threads : {1, 2, 3, 8, 0}) {
      lmx::SetThreadCount(threads);
      const Field got = run(false);
      ASSERT_EQ(got.state, expected.state) << "draws, " << what << ", " << threads << " threads";
      ASSERT_EQ(got.bytes, expected.bytes) << what << ", " << threads << " threads";
    }
  }
};

TEST_F(FastSweeps, EveryDirectionOnASmallPlane) {
  for (int32_t bits : {8, 32}) {
    for (Plane kind : {Plane::kNoise, Plane::kTitle}) {
      const TestImage src = MakeSource(kind, 67, 45, bits, 11 + bits);
      for (int32_t direction = 0; direction < 360; ++direction) {
        ExpectSameAsPlain(src, direction, 2 + direction % 61,
                          std::to_string(bits) + " bits, plane " +
                              std::to_string(static_cast<int>(kind)) + ", direction " +
                              std::to_string(direction));
      }
    }
  }
}

// Planes with many batches of lines, lines longer than the search blocks and stretches longer
// than the lines.
TEST_F(FastSweeps, LargePlanesInEveryPlaneKind) {
  struct Case {
    int32_t width, height, reach;
  };
  const Case cases[] = {{700, 130, 300}, {130, 700, 300}, {2100, 40, 5000}, {40, 2100, 90},
                        {333, 257, 2}};
  const int32_t directions[] = {0, 90, 180, 270, 1, 45, 89, 91, 134, 181, 226, 269, 271, 315, 359};
  for (const Case& c : cases) {
    for (Plane kind :
         {Plane::kNoise, Plane::kTitle, Plane::kSparks, Plane::kPlateaus, Plane::kPierced}) {
      for (int32_t bits : {8, 32}) {
        const TestImage src = MakeSource(kind, c.width, c.height, bits, c.width + bits);
        for (int32_t direction : directions) {
          // The oblique sweeps are slow to hold against the plain one: a few per plane.
          if (direction % 90 != 0 && (direction + c.width + bits) % 4 != 0) continue;
          ExpectSameAsPlain(src, direction, c.reach,
                            std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                                std::to_string(bits) + " bits, plane " +
                                std::to_string(static_cast<int>(kind)) + ", direction " +
                                std::to_string(direction));
        }
      }
    }
  }
}

}  // namespace
