/*
 * Checks blurring, erosion and level stretching of a mask plane, which is the single byte of an
 * 8-bit pixel or the byte beside the three colours of a 32-bit one. Blur and erosion are compared
 * with slow references that handle each window directly, while the stretch is held to worked
 * numbers. Other tests pin down the contract around the results: refused images, failed
 * allocations, progress steps, and bytes that must stay untouched. The fixture counts live blocks
 * around a test, so an error path that keeps scratch memory fails even when its return code is
 * right.
 */
#include "imaging/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

#include "imaging/filters_internal.h"
#include "platform/memory.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace lmx::testing {
namespace {

// ---- Naive references ----

// Window sums from an integral image: independent of the running sums under test.
std::vector<uint8_t> ReferenceBlur(const TestImage& image, int64_t r) {
  const int64_t w = image.width(), h = image.height();
  // The extra row and column of zeros let entry (x + 1, y + 1) hold the sum of pixels (0, 0) to
  // (x, y) without a special case at the border.
  std::vector<int64_t> integral((w + 1) * (h + 1), 0);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      integral[(y + 1) * (w + 1) + x + 1] =
          image.Plane(static_cast<int32_t>(x), static_cast<int32_t>(y)) +
          integral[y * (w + 1) + x + 1] + integral[(y + 1) * (w + 1) + x] -
          integral[y * (w + 1) + x];
  // Clamping the corners to the image makes pixels outside it add nothing, which is the same as
  // counting them as zero.
  auto at = [&](int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, w);
    y = std::clamp<int64_t>(y, 0, h);
    return integral[y * (w + 1) + x];
  };
  // The divisor is the full window area even where the window hangs over an edge, which is why a
  // blurred white image darkens at its borders. The 64-bit type keeps k * k exact for large radii.
  const uint64_t k = 2 * static_cast<uint64_t>(r) + 1;
  std::vector<uint8_t> out;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      // The corners are half-open: columns x - r to x + r become the bounds x - r and x + r + 1.
      // The top left part is subtracted twice, so it is added back once.
      int64_t sum =
          at(x + r + 1, y + r + 1) - at(x - r, y + r + 1) - at(x + r + 1, y - r) + at(x - r, y - r);
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(sum) / (k * k)));
    }
  return out;
}

// Window of columns x - h .. x - h + n - 1 and the same rows, pixels outside left out.
std::vector<uint8_t> ReferenceErode(const TestImage& image, int32_t n) {
  // An even window reaches one pixel further left and up than right and down: n = 4 covers x - 2
  // to x + 1.
  const int32_t half = n / 2;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < image.height(); ++y)
    for (int32_t x = 0; x < image.width(); ++x) {
      // Pixels outside are skipped, not read as 0, so a border does not darken the result. The
      // window contains the pixel itself, so at least one value replaces the 255.
      uint8_t m = 255;
      for (int32_t dy = 0; dy < n; ++dy)
        for (int32_t dx = 0; dx < n; ++dx) {
          int32_t yy = y - half + dy, xx = x - half + dx;
          if (yy >= 0 && yy < image.height() && xx >= 0 && xx < image.width())
            m = std::min(m, image.Plane(xx, yy));
        }
      out.push_back(m);
    }
  return out;
}

// The toolkit's row-wise progress rule.
std::vector<int32_t> RowProgress(int32_t position, int32_t stepSize, int32_t rows) {
  std::vector<int32_t> steps;
  int32_t last = position;
  for (int32_t y = 0; y < rows; ++y) {
    // Row y reports the share of the rows before it, so the end position is not reached. Position
    // 100, step 10 and 7 rows give 101, 102, 104, 105, 107, 108 and no 110. The product is formed
    // in 64 bits before the division.
    int32_t p = static_cast<int32_t>(position + static_cast<int64_t>(y) * stepSize / rows);
    // A step is recorded when the position grows, so the start and repeated positions are left
    // out.
    if (p > last) steps.push_back(last = p);
  }
  return steps;
}

// Colour bytes of a 32-bit image: the part a plane routine must leave alone.
std::vector<uint8_t> ColourBytes(const TestImage& image) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < image.height(); ++y)
    for (int32_t x = 0; x < image.width(); ++x)
      for (int32_t c = 0; c < 3; ++c) bytes.push_back(image.At(x, y)[c]);
  return bytes;
}

// Base for tests that may make an allocation fail. A test that leaves more or fewer live blocks
// than it found fails in TearDown.
class Filters : public ::testing::Test {
 protected:
  void SetUp() override { live_ = allocation_faults::LiveBlocks(); }
  void TearDown() override {
    // Clears the fault settings so that a failure armed in one test does not reach the next.
    allocation_faults::Reset();
    EXPECT_EQ(allocation_faults::LiveBlocks(), live_) << "scratch leaked";
  }
  long live_ = 0;
};

// ---- BoxBlurMask ----

struct BlurCase {
  int32_t bits, width, height, radius, spare;
  bool bottomUp;
  friend std::ostream& operator<<(std::ostream& out, const BlurCase& c) {
    return out << c.bits << " bits " << c.width << "x" << c.height << " r " << c.radius << " spare "
               << c.spare << (c.bottomUp ? " bottom-up" : "");
  }
};

class BoxBlurTable : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BoxBlurTable, MatchesTheWindowMeanWithZeroOutside) {
  const BlurCase c = GetParam();
  std::mt19937 random(c.width * 131 + c.height * 7 + c.radius);
  TestImage source(c.bits, c.width, c.height, c.spare, c.bottomUp);
  source.FillRandom(random);
  // The destination has the opposite row order to the source, so using one image's stride for the
  // other would give wrong rows.
  TestImage destination(c.bits, c.width, c.height, c.spare, !c.bottomUp);
  destination.FillRandom(random);
  // Taken after the random fill, because the old colour bytes are what the 32-bit check below
  // expects to find again.
  const TestImage before = destination;
  const std::vector<uint8_t> original = source.Pixels();

  ASSERT_EQ(BoxBlurMask(source.get(), destination.get(), c.radius, nullptr), S_OK);
  EXPECT_EQ(destination.PlaneValues(), ReferenceBlur(source, std::max(c.radius, 0)));
  EXPECT_EQ(source.Pixels(), original) << "the source is only read";
  EXPECT_TRUE(destination.SpareIntact());
  if (c.bits == 32) {
    EXPECT_EQ(ColourBytes(destination), ColourBytes(before));
  }
}

// The 8 x 8 cases lie around full coverage: 7 is the smallest radius whose window holds the whole
// plane from every pixel, since at column 0 it reaches column 7. Radius 140 gives an area of 281 *
// 281 = 78961, against 65025 for radius 127.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BoxBlurTable,
    ::testing::Values(BlurCase{8, 17, 11, 3, 0, false}, BlurCase{8, 17, 11, 0, 0, false},
                      BlurCase{8, 17, 11, 1, 5, false}, BlurCase{8, 17, 11, 5, 3, true},
                      BlurCase{8, 1, 1, 2, 0, false}, BlurCase{8, 1, 9, 2, 0, false},
                      BlurCase{8, 9, 1, 2, 0, false}, BlurCase{8, 6, 40, 10, 0, false},
                      BlurCase{8, 40, 6, 10, 2, false}, BlurCase{8, 8, 8, 8, 0, false},
                      BlurCase{8, 8, 8, 7, 0, false}, BlurCase{8, 30, 20, 300, 0, false},
                      BlurCase{8, 300, 4, 140, 0, false},  // beyond the one-multiply divider
                      BlurCase{8, 17, 11, -4, 0, false},   // a negative radius is 0
                      BlurCase{32, 17, 11, 3, 4, false}, BlurCase{32, 17, 11, 2, 0, true},
                      BlurCase{32, 5, 3, 9, 0, false}));

TEST(BoxBlurNumbers, RadiusOneOverWhiteFadesAtEdgesAndCorners) {
  TestImage white(8, 5, 4), out(8, 5, 4);
  white.Fill(255);
  ASSERT_EQ(BoxBlurMask(white.get(), out.get(), 1, nullptr), S_OK);
  EXPECT_EQ(out.Plane(2, 1), 255);
  // An edge window holds 6 white pixels of 9, so 1530 / 9 = 170. A corner holds 4, so 1020 / 9 is
  // cut to 113.
  EXPECT_EQ(out.Plane(2, 0), 170);
  EXPECT_EQ(out.Plane(0, 2), 170);
  EXPECT_EQ(out.Plane(0, 0), 113);
  EXPECT_EQ(out.Plane(4, 3), 113);
}

TEST(BoxBlurNumbers, InPlaceBlurGivesTheSameResult) {
  std::mt19937 random(5);
  TestImage image(8, 23, 19);
  image.FillRandom(random);
  // The reference has to be computed first, because the call overwrites its own input. The blur
  // must keep the original values of rows it has already written for as long as later windows need
  // them.
  const std::vector<uint8_t> expected = ReferenceBlur(image, 4);
  ASSERT_EQ(BoxBlurMask(image.get(), image.get(), 4, nullptr), S_OK);
  EXPECT_EQ(image.PlaneValues(), expected);
}

TEST(WindowDivider, ExactForEverySumOfAWindow) {
  for (uint32_t r :
       {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 15u, 20u, 63u, 100u, 126u, 127u}) {
    const uint32_t area = (2 * r + 1) * (2 * r + 1);
    // Stops the test if a radius added to the list goes beyond the divisors the fast divider
    // accepts.
    ASSERT_LE(area, detail::WindowDivider::kMaxFastDivisor);
    detail::WindowDivider divide(area);
    // 255 * area is the largest sum a window of bytes can have. For radius 127 that is 65025 * 255
    // = 16581375, well inside 32 bits.
    for (uint32_t n = 0; n <= 255 * area; ++n) {
      if (divide(n) != n / area) FAIL() << n << " / " << area;
    }
  }
}

struct MismatchCase {
  const char* what;
  int32_t sourceBits, width, height, destinationBits, destinationWidth, destinationHeight;
  friend std::ostream& operator<<(std::ostream& out, const MismatchCase& c) {
    return out << c.what;
  }
};

// Filters already derives from ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class BoxBlurRefuses : public Filters, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(BoxBlurRefuses, BeforeAllocatingWritingOrReporting) {
  const MismatchCase c = GetParam();
  TestImage source(c.sourceBits, c.width, c.height);
  source.Fill(200);
  TestImage destination(c.destinationBits, c.destinationWidth, c.destinationHeight);
  destination.Fill(7);
  RecordingMeter meter(0, 10);
  // Read after the images are built, so what moves the counter before the comparison is the blur
  // call itself.
  const long attempts = allocation_faults::Attempts();
  EXPECT_EQ(BoxBlurMask(source.get(), destination.get(), 2, &meter), E_FAIL) << c.what;
  EXPECT_EQ(allocation_faults::Attempts(), attempts);
  EXPECT_TRUE(meter.recorder.positions.empty());
  EXPECT_EQ(destination.Pixels(), std::vector<uint8_t>(destination.Pixels().size(), 7));
}

// The first three cases each change one property of the destination. In the last the images agree
// and the depth alone is refused.
INSTANTIATE_TEST_SUITE_P(Images, BoxBlurRefuses,
                         ::testing::Values(MismatchCase{"width", 8, 6, 5, 8, 7, 5},
                                           MismatchCase{"height", 8, 6, 5, 8, 6, 4},
                                           MismatchCase{"depth", 8, 6, 5, 32, 6, 5},
                                           MismatchCase{"24 bits", 24, 6, 5, 24, 6, 5}));

// Pairs the allocation that fails, counted from 1, with the site number the report must carry. The
// number is compared as it stands, so a change to the reported sites has to be made in the tables
// here as well.
struct SiteCase {
  long failing;
  int32_t sourceLine;
  friend std::ostream& operator<<(std::ostream& out, const SiteCase& c) {
    return out << "allocation " << c.failing << ", site " << c.sourceLine;
  }
};

class BoxBlurOutOfMemory : public Filters, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(BoxBlurOutOfMemory, ReportsTheSiteFreesAndWritesNothing) {
  TestImage source(8, 12, 9), destination(8, 12, 9);
  source.Fill(99);
  // The recorder is not passed to the blur, so it has to exist before the call to catch the
  // report.
  ReportRecorder sink;
  RecordingMeter meter(0, 10);
  // Armed last, so that the count falls on the allocations of the blur and not on those of the
  // test's own objects.
  allocation_faults::FailNth(GetParam().failing);
  EXPECT_EQ(BoxBlurMask(source.get(), destination.get(), 3, &meter), E_OUTOFMEMORY);
  ASSERT_EQ(sink.Records().size(), 1u);
  EXPECT_EQ(sink.Records()[0], (ReportRecord{0, 1, 1, GetParam().sourceLine, true}));
  EXPECT_TRUE(meter.recorder.positions.empty());
  // The destination was not filled, so it must still hold its initial zeros. This requires every
  // allocation to succeed before the first row is written.
  EXPECT_EQ(destination.PlaneValues(), std::vector<uint8_t>(12 * 9, 0));
}

// When the second or third allocation fails, the earlier blocks already exist and must be
// released, which the fixture's block count checks.
INSTANTIATE_TEST_SUITE_P(Sites, BoxBlurOutOfMemory,
                         ::testing::Values(SiteCase{1, 451}, SiteCase{2, 457}, SiteCase{3, 469}));

TEST_F(Filters, BlurWindowCoveringThePlaneNeedsNoScratch) {
  std::mt19937 random(9);
  TestImage source(8, 10, 6), destination(8, 10, 6);
  source.FillRandom(random);
  const long attempts = allocation_faults::Attempts();
  // From every pixel of a 10 x 6 plane a radius of 10 reaches all columns and rows, so each result
  // is the same total divided by 21 * 21 = 441 and no running sums have to be stored.
  ASSERT_EQ(BoxBlurMask(source.get(), destination.get(), 10, nullptr), S_OK);
  EXPECT_EQ(allocation_faults::Attempts(), attempts);
  EXPECT_EQ(destination.PlaneValues(), ReferenceBlur(source, 10));
  // A radius near the int32 limit: the window's area is formed without overflow.
  ASSERT_EQ(BoxBlurMask(source.get(), destination.get(), 0x7FFFFFFF, nullptr), S_OK);
  // The side 2 * r + 1 is 4294967295, and its square still fits in 64 unsigned bits. The sum is at
  // most 60 * 255 = 15300, so each quotient is 0.
  EXPECT_EQ(destination.PlaneValues(), std::vector<uint8_t>(60, 0));
}

TEST_F(Filters, BlurReportsRowByRowAndNothingAtTheEnd) {
  TestImage source(8, 4, 7), destination(8, 4, 7);
  for (int32_t radius : {2, 20}) {  // the ring and the whole-plane path
    RecordingMeter meter(100, 10);
    ASSERT_EQ(BoxBlurMask(source.get(), destination.get(), radius, &meter), S_OK);
    EXPECT_EQ(meter.recorder.positions, RowProgress(100, 10, 7)) << radius;
  }
  RecordingMeter disabled(100, 10, 0);
  ASSERT_EQ(BoxBlurMask(source.get(), destination.get(), 2, &disabled), S_OK);
  EXPECT_TRUE(disabled.recorder.positions.empty());
}

// ---- ErodeMask ----

using ErodeFunction = HRESULT (*)(const ImageBuffer*, const ImageBuffer*, int32_t, ProgressMeter*);

// The shared signature lets one suite hold the public function and both internal implementations
// to the same contract, including error codes and progress.
struct ErodeVariant {
  const char* name;
  ErodeFunction erode;
  friend std::ostream& operator<<(std::ostream& out, const ErodeVariant& v) {
    return out << v.name;
  }
};
// The names also become test name suffixes below, so they must be unique and made of letters and
// digits.
const ErodeVariant kErodeVariants[] = {{"ErodeMask", &ErodeMask},
                                       {"Direct", &detail::ErodeMaskDirect},
                                       {"Fast", &detail::ErodeMaskFast}};

class ErodeEveryVariant : public Filters, public ::testing::WithParamInterface<ErodeVariant> {};

TEST_P(ErodeEveryVariant, MatchesTheWindowMinimumOverShapesAndWindows) {
  std::mt19937 random(17);
  const std::tuple<int32_t, int32_t, int32_t> shapes[] = {
      {8, 13, 9}, {8, 1, 1}, {8, 1, 12}, {8, 12, 1}, {8, 3, 30}, {32, 11, 7}, {32, 2, 5}};
  for (auto [bits, width, height] : shapes) {
    // Several shapes are narrower or lower than these windows, so windows that hang over both
    // sides at once are covered too.
    for (int32_t n = 2; n <= 9; ++n) {
      TestImage source(bits, width, height, 3);
      source.FillBlobs(random);
      TestImage destination(bits, width, height, 3, true);
      destination.FillRandom(random);
      const TestImage before = destination;
      ASSERT_EQ(GetParam().erode(source.get(), destination.get(), n, nullptr), S_OK);
      ASSERT_EQ(destination.PlaneValues(), ReferenceErode(source, n))
          << bits << " bits " << width << "x" << height << " n " << n;
      EXPECT_TRUE(destination.SpareIntact());
      if (bits == 32) {
        EXPECT_EQ(ColourBytes(destination), ColourBytes(before));
      }
    }
  }
}

TEST_P(ErodeEveryVariant, SingleDarkPixelGrowsToTheWindowAndBordersDoNotCount) {
  TestImage source(8, 7, 6), destination(8, 7, 6);
  source.Fill(255);
  ASSERT_EQ(GetParam().erode(source.get(), destination.get(), 3, nullptr), S_OK);
  // With no dark pixel inside, a 0 anywhere would mean that the area outside the image had been
  // counted.
  EXPECT_EQ(destination.PlaneValues(), std::vector<uint8_t>(42, 255));
  // With a window of 3 this one pixel must turn columns 2 to 4 of rows 1 to 3 to 0 and leave the
  // rest at 255.
  source.Plane(3, 2) = 0;
  ASSERT_EQ(GetParam().erode(source.get(), destination.get(), 3, nullptr), S_OK);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(destination.Plane(x, y), (std::abs(x - 3) <= 1 && std::abs(y - 2) <= 1) ? 0 : 255)
          << x << "," << y;
}

TEST_P(ErodeEveryVariant, WindowOfOneIsAWholeImageCopy) {
  std::mt19937 random(3);
  // Same layout: one block, colour bytes and the spare bytes between rows included.
  TestImage source(32, 5, 4, 2), same(32, 5, 4, 2);
  source.FillRandom(random);
  source.At(0, 1)[-1] = 0x11;  // a spare byte between rows 0 and 1
  ASSERT_EQ(GetParam().erode(source.get(), same.get(), 1, nullptr), S_OK);
  // Pixels compares the colour bytes too. A window of 1 copies them, whereas larger windows write
  // the plane and leave the colours of the destination.
  EXPECT_EQ(same.Pixels(), source.Pixels());
  EXPECT_EQ(same.At(0, 1)[-1], 0x11);
  // Other strides: row by row, spare bytes untouched. Sizes up to 0 and below act as 1.
  for (int32_t size : {1, 0, -5}) {
    // Seven spare bytes and the opposite row order rule out a single block copy, so the rows have
    // to be copied one at a time.
    TestImage other(32, 5, 4, 7, true);
    ASSERT_EQ(GetParam().erode(source.get(), other.get(), size, nullptr), S_OK);
    EXPECT_EQ(other.Pixels(), source.Pixels());
    EXPECT_TRUE(other.SpareIntact());
  }
}

TEST_P(ErodeEveryVariant, HugeWindowsAreClampedToThePlane) {
  std::mt19937 random(8);
  TestImage source(8, 9, 4), destination(8, 9, 4);
  source.FillRandom(random);
  const std::vector<uint8_t> values = source.PlaneValues();
  const uint8_t least = *std::min_element(values.begin(), values.end());
  // 17 = 2 * 9 - 1 is the smallest window that reaches all 9 columns from either side. From there
  // on every pixel must get the plane's minimum, however large the window.
  for (int32_t size : {17, 18, 19, 1001, 0x7FFFFFFF}) {
    ASSERT_EQ(GetParam().erode(source.get(), destination.get(), size, nullptr), S_OK);
    EXPECT_EQ(destination.PlaneValues(), std::vector<uint8_t>(36, least)) << size;
  }
}

TEST_P(ErodeEveryVariant, RefusesOtherDepthsAndMismatchedDestinations) {
  // One meter serves all three calls, so the check at the end covers each refusal.
  RecordingMeter meter(0, 10);
  TestImage colour(24, 4, 4), colourOut(24, 4, 4);
  EXPECT_EQ(GetParam().erode(colour.get(), colourOut.get(), 3, &meter), E_FAIL);
  TestImage plane(8, 4, 4), wider(8, 5, 4), deeper(32, 4, 4);
  EXPECT_EQ(GetParam().erode(plane.get(), wider.get(), 3, &meter), E_FAIL);
  // Size 1 takes the copy path, which must check the depths as well before it moves bytes.
  EXPECT_EQ(GetParam().erode(plane.get(), deeper.get(), 1, &meter), E_FAIL);
  EXPECT_TRUE(meter.recorder.positions.empty());
}

TEST_P(ErodeEveryVariant, OutOfMemoryReportsTheDepthsSite) {
  // The expected site depends on the depth, and all three variants must report the same one for a
  // given depth.
  for (auto [bits, line] : {std::pair{8, 1094}, std::pair{32, 1152}}) {
    TestImage source(bits, 6, 5), destination(bits, 6, 5);
    destination.Fill(9);
    ReportRecorder sink;
    allocation_faults::FailNth(1);
    EXPECT_EQ(GetParam().erode(source.get(), destination.get(), 5, nullptr), E_OUTOFMEMORY);
    allocation_faults::Reset();
    ASSERT_EQ(sink.Records().size(), 1u);
    EXPECT_EQ(sink.Records()[0], (ReportRecord{0, 1, 1, line, true}));
    EXPECT_EQ(destination.PlaneValues(), std::vector<uint8_t>(30, 9));
  }
}

TEST_P(ErodeEveryVariant, ReportsRowByRowExceptForACopy) {
  TestImage source(8, 6, 9), destination(8, 6, 9);
  RecordingMeter meter(40, 20);
  ASSERT_EQ(GetParam().erode(source.get(), destination.get(), 5, &meter), S_OK);
  // Nine rows over a step of 20 give 42, 44, 46, 48, 51, 53, 55, 57, so the end at 60 is not
  // reported.
  EXPECT_EQ(meter.recorder.positions, RowProgress(40, 20, 9));
  RecordingMeter copying(40, 20);
  ASSERT_EQ(GetParam().erode(source.get(), destination.get(), 1, &copying), S_OK);
  EXPECT_TRUE(copying.recorder.positions.empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, ErodeEveryVariant, ::testing::ValuesIn(kErodeVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The direct version serves as the reference here. The suite above ties it to the naive minimum
// for windows up to 9, and this test carries the comparison on to larger planes and windows.
TEST(ErodeFastAgainstDirect, IdenticalOverRandomPlanesAndEveryWindow) {
  std::mt19937 random(2024);
  const std::tuple<int32_t, int32_t, int32_t> shapes[] = {
      {8, 64, 48}, {8, 37, 23}, {8, 5, 70}, {8, 70, 5}, {32, 29, 31}};
  for (auto [bits, width, height] : shapes) {
    // Every window the pipelines use, then both sides of the switch to blocks of n.
    for (int32_t n : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                      15, 16, 17, 18, 19, 20, 21, 31, 32, 33, 34, 47, 51}) {
      TestImage source(bits, width, height);
      // The fill alternates with the window size, so both kinds of content meet small and large
      // windows in each shape.
      if (n % 2)
        source.FillBlobs(random);
      else
        source.FillRandom(random);
      TestImage direct(bits, width, height), fast(bits, width, height);
      ASSERT_EQ(detail::ErodeMaskDirect(source.get(), direct.get(), n, nullptr), S_OK);
      ASSERT_EQ(detail::ErodeMaskFast(source.get(), fast.get(), n, nullptr), S_OK);
      // Compares whole pixels, so a colour byte touched by just one of the two versions also
      // fails.
      ASSERT_EQ(fast.Pixels(), direct.Pixels())
          << bits << " bits " << width << "x" << height << " n " << n;
    }
  }
}

// ---- StretchMaskLevels ----

TEST(StretchMaskLevels, LevelsOneHundredToOneHundredTenAtAmountFive) {
  TestImage image(8, 11, 2), mask(8, 11, 2);
  for (int32_t x = 0; x < 11; ++x) {
    image.Plane(x, 0) = static_cast<uint8_t>(100 + x);
    mask.Plane(x, 0) = 1;
    // If this level entered the range, the greatest level would be 250 and the results in row 0
    // would change.
    image.Plane(x, 1) = 250;  // outside the mask
  }
  RecordingMeter meter(10, 5);
  ASSERT_EQ(StretchMaskLevels(image.get(), mask.get(), 5, &meter), S_OK);
  // The least level gives 5 * 100 / 10 = 50 and the greatest (5 * 110 + 255 * 5) / 10 = 182. The
  // middle level lands halfway between them, at 116.
  EXPECT_EQ(image.Plane(0, 0), 50);
  EXPECT_EQ(image.Plane(5, 0), 116);
  EXPECT_EQ(image.Plane(10, 0), 182);
  for (int32_t x = 1; x < 11; ++x) EXPECT_GE(image.Plane(x, 0), image.Plane(x - 1, 0));
  // Once something is selected, pixels outside the mask are cleared and do not keep their level.
  for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(image.Plane(x, 1), 0);
  // The stretch reports once, at 10 + 5 = 15, and not row by row as the blur and the erosion do.
  EXPECT_EQ(meter.recorder.positions, std::vector<int32_t>{15});
}

TEST(StretchMaskLevels, FullRangeAtAmountTen) {
  TestImage image(8, 256, 1), mask(8, 256, 1);
  for (int32_t x = 0; x < 256; ++x) {
    image.Plane(x, 0) = static_cast<uint8_t>(x);
    mask.Plane(x, 0) = 255;
  }
  ASSERT_EQ(StretchMaskLevels(image.get(), mask.get(), 10, nullptr), S_OK);
  // The ends stay at 0 and 255, but the mapping between them is not a straight line: 64 falls to
  // 41 and 191 rises to 215, so contrast grows around the middle.
  const std::pair<int, int> expected[] = {{0, 0}, {64, 41}, {127, 128}, {191, 215}, {255, 255}};
  for (auto [level, value] : expected) EXPECT_EQ(image.Plane(level, 0), value) << level;
}

TEST(StretchMaskLevels, OneSelectedLevelMapsToHigh) {
  for (uint8_t level : {0, 1, 77, 255}) {
    TestImage image(8, 3, 1), mask(8, 3, 1);
    image.Fill(level);
    // Any value other than 0 selects; the 9 does not weight the result.
    mask.Plane(0, 0) = mask.Plane(2, 0) = 9;
    ASSERT_EQ(StretchMaskLevels(image.get(), mask.get(), 5, nullptr), S_OK);
    // With one level the least and greatest coincide and there is no span to divide by, so the
    // upper end is expected: level 0 gives 127, 77 gives 166 and 255 stays 255.
    const uint8_t high = static_cast<uint8_t>((5 * level + 255 * 5) / 10);
    EXPECT_EQ(image.Plane(0, 0), high) << int(level);
    EXPECT_EQ(image.Plane(1, 0), 0);
    EXPECT_EQ(image.Plane(2, 0), high);
  }
}

TEST(StretchMaskLevels, EmptyMaskLeavesTheImageAndReportsNothing) {
  std::mt19937 random(1);
  TestImage image(8, 9, 9), mask(8, 9, 9);
  image.FillRandom(random);
  const std::vector<uint8_t> before = image.Pixels();
  RecordingMeter meter(0, 5);
  ASSERT_EQ(StretchMaskLevels(image.get(), mask.get(), 5, &meter), S_OK);
  // A mask of zeros leaves the image as it was. It is not cleared, unlike unselected pixels in a
  // mask that selects something.
  EXPECT_EQ(image.Pixels(), before);
  EXPECT_TRUE(meter.recorder.positions.empty());
}

TEST(StretchMaskLevels, AmountZeroKeepsTheEndsAndPlanesOfThirtyTwoBits) {
  TestImage image(32, 4, 1), mask(8, 4, 1);
  for (int32_t x = 0; x < 4; ++x) {
    image.At(x, 0)[0] = 11;
    image.Plane(x, 0) = static_cast<uint8_t>(20 + 10 * x);
    mask.Plane(x, 0) = 1;
  }
  // A 32-bit image with an 8-bit mask is accepted, since just the sizes have to agree. Amount 0
  // leaves the ends of the range, 20 and 50, where they are.
  ASSERT_EQ(StretchMaskLevels(image.get(), mask.get(), 0, nullptr), S_OK);
  EXPECT_EQ(image.Plane(0, 0), 20);
  EXPECT_EQ(image.Plane(3, 0), 50);
  EXPECT_EQ(image.At(2, 0)[0], 11);
  TestImage colour(24, 4, 1);
  EXPECT_EQ(StretchMaskLevels(colour.get(), mask.get(), 5, nullptr), E_FAIL);
  TestImage narrow(8, 3, 1);
  EXPECT_EQ(StretchMaskLevels(image.get(), narrow.get(), 5, nullptr), E_FAIL);
}

}  // namespace
}  // namespace lmx::testing
