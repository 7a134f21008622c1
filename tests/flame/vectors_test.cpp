// The reference frames, stage by stage: 01_prepared -> 02_flame through GenerateFlameField,
// 03_blurred -> 04_rippled through ApplyRipple.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flame/flame_field.h"
#include "flame/random.h"
#include "flame/ripple.h"
#include "tests/support/png_file.h"
#include "tests/support/reference_frames.h"

namespace {

using lmx::testing::PngImage;

// Pixels are packed one byte each with no row padding, so pixel (x, y) sits at y * width + x.
// Buffer() passes on a pointer into bytes, so the Plane has to outlive the descriptor and its
// vector must not be resized meanwhile.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  lmx::ImageBuffer Buffer() { return lmx::MakePlaneDescriptor(0, width, height, bytes.data()); }
};

// An unreadable file records a failure without ending the test and yields a 0 x 0 plane. The
// callers' size checks then stop the test if the other plane has a size.
Plane ReadPlane(const std::string& path) {
  PngImage image;
  Plane plane;
  if (!lmx::testing::ReadPng(path, &image)) {
    ADD_FAILURE() << "cannot read " << path;
    return plane;
  }
  plane.width = image.width;
  plane.height = image.height;
  plane.bytes.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Keeps the first channel of each pixel. With 3 channels, x = 2 reads byte 6 of the row.
      plane.bytes[static_cast<size_t>(y) * image.width + x] = image.Row(y)[x * image.channels];
    }
  }
  return plane;
}

// Count and first position of differing pixels, for a readable failure.
std::string Difference(const Plane& expected, const Plane& actual) {
  // Both planes are indexed with the expected width, so callers must have compared the sizes
  // first.
  long count = 0;
  std::string first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      size_t i = static_cast<size_t>(y) * expected.width + x;
      if (expected.bytes[i] != actual.bytes[i]) {
        // The old count is tested, so the position is recorded once while the counting goes on.
        if (count++ == 0) {
          first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                  std::to_string(expected.bytes[i]) + ", got " + std::to_string(actual.bytes[i]);
        }
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ;" + first;
}

class ReferenceFrame : public ::testing::TestWithParam<std::string> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no stage runs with unread info_.
  void SetUp() override { ASSERT_TRUE(lmx::testing::ReadReferenceInfo(GetParam(), &info_)); }
  std::string Path(const std::string& file) const {
    return lmx::testing::ReferenceFramePath(GetParam(), file);
  }
  lmx::testing::ReferenceArgs args_ = lmx::testing::ReadReferenceArgs(GetParam());
  lmx::testing::ReferenceInfo info_;
};

TEST_P(ReferenceFrame, FlameFieldStage) {
  Plane source = ReadPlane(Path("stages/01_prepared.png"));
  Plane expected = ReadPlane(Path("stages/02_flame.png"));
  ASSERT_EQ(source.width, expected.width);
  ASSERT_EQ(source.height, expected.height);
  Plane actual = source;
  lmx::ImageBuffer in = source.Buffer(), out = actual.Buffer();
  // Seeding right before the call keeps random state left by an earlier case out of this result.
  lmx::SeedRandom(static_cast<uint32_t>(args_.IntParam("seed", 1)));
  ASSERT_EQ(lmx::GenerateFlameField(&in, &out, args_.IntParam("direction", 90), info_.reach,
                                    info_.flickerPhase, nullptr),
            S_OK);
  EXPECT_EQ(Difference(expected, actual), "");
}

TEST_P(ReferenceFrame, RippleStage) {
  Plane source = ReadPlane(Path("stages/03_blurred.png"));
  Plane expected = ReadPlane(Path("stages/04_rippled.png"));
  ASSERT_EQ(source.width, expected.width);
  ASSERT_EQ(source.height, expected.height);
  Plane actual = source;
  // The copy supplies the size. Clearing it makes a pixel the ripple never writes show up as 0 and
  // not as its source value.
  std::fill(actual.bytes.begin(), actual.bytes.end(), 0);
  lmx::ImageBuffer in = source.Buffer(), out = actual.Buffer();
  ASSERT_EQ(lmx::ApplyRipple(&in, &out, args_.IntParam("waveLength", 17),
                             args_.IntParam("amplitude", 60), args_.IntParam("rippleScale", 1), 1,
                             info_.wavePhase, args_.IntFlag("--quality", 3), nullptr),
            S_OK);
  EXPECT_EQ(Difference(expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceFrame,
                         ::testing::ValuesIn(lmx::testing::ReferenceFrameNames()),
                         [](const auto& info) {
                           return lmx::testing::ReferenceTestName(info.param);
                         });

}  // namespace
