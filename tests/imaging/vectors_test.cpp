// The blur and keep-mask stages of the reference frames, plane for plane.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "imaging/filters.h"
#include "imaging/mask_ops.h"
#include "tests/support/png_file.h"
#include "tests/support/reference_frames.h"
#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

std::string StagePath(const std::string& folder, const std::string& file) {
  return ReferenceFramePath(folder, file);
}

// A grey stage PNG as an 8-bit plane with stride = width.
bool ReadPlane(const std::string& path, TestImage* plane) {
  PngImage png;
  // An unreadable or non-grey file returns false before the output is assigned, so the caller's
  // image keeps its old content.
  if (!ReadPng(path, &png) || png.channels != 1) return false;
  *plane = TestImage(8, png.width, png.height);
  // Copying row by row lets each side use its own stride.
  for (int y = 0; y < png.height; ++y) std::memcpy(plane->Row(y), png.Row(y), png.width);
  return true;
}

// Scans in row order over the size of the expected image and returns an empty text when all pixels
// agree. Callers compare with an empty string, so a failure prints the position and both values.
std::string FirstDifference(const TestImage& actual, const TestImage& expected) {
  for (int32_t y = 0; y < expected.height(); ++y) {
    for (int32_t x = 0; x < expected.width(); ++x) {
      if (actual.Plane(x, y) != expected.Plane(x, y)) {
        std::ostringstream text;
        // The casts to int make the stream print numbers; a uint8_t would come out as a character.
        text << "first difference at (" << x << ", " << y << "): " << int(actual.Plane(x, y))
             << " instead of " << int(expected.Plane(x, y));
        return text.str();
      }
    }
  }
  return "";
}

class ReferenceFrame : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceFrame, BlurRadiusThreeGivesTheBlurredStage) {
  TestImage flame, expected;
  ASSERT_TRUE(ReadPlane(StagePath(GetParam(), "stages/02_flame.png"), &flame));
  ASSERT_TRUE(ReadPlane(StagePath(GetParam(), "stages/03_blurred.png"), &expected));
  // The blur writes to a separate image, so the output must already have the size of the input.
  TestImage blurred(8, flame.width(), flame.height());
  ASSERT_EQ(BoxBlurMask(flame.get(), blurred.get(), 3, nullptr), S_OK);
  EXPECT_EQ(FirstDifference(blurred, expected), "");
}

TEST_P(ReferenceFrame, KeepMaskGivesTheKeepStage) {
  const ReferenceArgs args = ReadReferenceArgs(GetParam());
  // The second argument is the value used when the frame's arguments don't name the parameter.
  const int softEdge = args.IntParam("softEdge", 2);
  const bool burnInside = args.IntParam("burnInside", 0) != 0;

  TestImage shape, rippled, expected;
  ASSERT_TRUE(ReadPlane(StagePath(GetParam(), "stages/00_shape.png"), &shape));
  ASSERT_TRUE(ReadPlane(StagePath(GetParam(), "stages/04_rippled.png"), &rippled));
  ASSERT_TRUE(ReadPlane(StagePath(GetParam(), "stages/06_keep.png"), &expected));
  TestImage keep(8, shape.width(), shape.height());
  // With burnInside set no step runs, and the expected stage is compared with keep as it was
  // constructed.
  if (!burnInside) {
    // The erosion grows with the soft edge, so the later blur has room to spread: a softEdge of 2
    // erodes by 5. The order of the steps matters, since thresholding after the blur would harden
    // the soft rim again.
    ASSERT_EQ(ErodeMask(shape.get(), keep.get(), 2 * softEdge + 1, nullptr), S_OK);
    ASSERT_EQ(ThresholdMask(keep.get(), 248, nullptr), S_OK);
    if (softEdge > 0) {
      TestImage soft(8, keep.width(), keep.height());
      ASSERT_EQ(BoxBlurMask(keep.get(), soft.get(), softEdge, nullptr), S_OK);
      // The blurred copy goes back into keep, which is the destination of the combine step and the
      // image compared at the end. A softEdge of 0 skips the blur.
      keep = soft;
    }
    ASSERT_EQ(CombineMasks(rippled.get(), keep.get(), kCombineMultiply, nullptr), S_OK);
  }
  EXPECT_EQ(FirstDifference(keep, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceFrame, ::testing::ValuesIn(ReferenceFrameNames()),
                         [](const auto& info) { return ReferenceTestName(info.param); });

// The parameterised tests run only over the names that are found, so lost folders would otherwise
// just make the run shorter.
TEST(ReferenceFrames, AllTwentyArePresent) { EXPECT_EQ(ReferenceFrameNames().size(), 20u); }

}  // namespace
}  // namespace lmx::testing
