// The blends and the surface brightness scan on one-pixel and few-pixel fixtures whose
// expected values are worked out by hand from the channel and blend rules.
#include "render/composite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/surface.h"
#include "tests/render/lent_surface.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace lmx {
namespace {

using testing::ProgressRecorder;
using testing::ReportRecord;
using testing::ReportRecorder;
using testing::TestImage;
using testing::TestPlane;

constexpr uint8_t kField = 77;  // the field value every fixture pixel uses

struct Tables {
  FlamePalette palette{};
  OpacityTable opacity{};
  Tables(uint8_t o, BgrColor p) {
    opacity.entries[kField] = o;
    palette.entries[kField] = p;
  }
};

TEST(ChannelLayout, ShiftAndLoss) {
  struct Case {
    uint32_t mask;
    int32_t shift;
    int32_t loss;
  } cases[] = {
      {0xF800, 11, 3},   {0x07E0, 5, 2},      {0x001F, 0, 3}, {0x7C00, 10, 3}, {0x03E0, 5, 3},
      {0xFF0000, 16, 0}, {0x80000000, 31, 7}, {0, 0, 8},      {0x300, 8, 6},   {0x1FE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(LowestSetBit(c.mask), c.shift);
    EXPECT_EQ(ChannelBitsLost(c.mask >> LowestSetBit(c.mask)), c.loss);
  }
  // Only the low byte counts: a 9-bit channel loses nothing, a channel of 0x100 loses 8.
  EXPECT_EQ(ChannelBitsLost(0x1FF), 0);
  EXPECT_EQ(ChannelBitsLost(0x100), 8);
}

// One pixel between two guard pixels of 0x5A bytes.
struct SurfaceCase {
  const char* name;
  MemorySurfaceFormat format;
  uint32_t pixel;
  uint8_t keep;
  uint8_t opacity;
  BgrColor flame;
  uint32_t expected;
};

const BgrColor kOrange{0, 100, 255};

class SurfaceBlend : public ::testing::TestWithParam<SurfaceCase> {};

void StorePixel(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t LoadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

TEST_P(SurfaceBlend, PacksTheBlendedChannels) {
  const SurfaceCase& c = GetParam();
  const int bytes = static_cast<int>(c.format.bitCount / 8);
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(c.format, 3, 1, 0, &surface), S_OK);
  std::memset(surface->Pixels(), 0x5A, surface->ByteSize());
  StorePixel(surface->Pixels() + bytes, c.pixel, bytes);

  TestPlane keep(1, 1, c.keep), flame(1, 1, kField);
  Tables t(c.opacity, c.flame);
  PixelRect rect{1, 0, 2, 1};
  EXPECT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), &rect, &t.palette, &t.opacity,
                                     surface, nullptr),
            S_OK);
  EXPECT_EQ(LoadPixel(surface->Pixels() + bytes, bytes), c.expected)
      << std::hex << LoadPixel(surface->Pixels() + bytes, bytes);
  for (int i = 0; i < bytes; ++i) {
    EXPECT_EQ(surface->Pixels()[i], 0x5A);
    EXPECT_EQ(surface->Pixels()[2 * bytes + i], 0x5A);
  }
  EXPECT_EQ(surface->lockCalls, 1);
  EXPECT_EQ(surface->lockFlags[0], DDLOCK_WAIT | DDLOCK_WRITEONLY);
  EXPECT_EQ(surface->lastDescFlags, 0x100Eu);
  EXPECT_EQ(surface->locksHeld, 0);
  surface->Release();
}

// Worked values (o = 128 over the orange flame, keep 0 unless stated):
//   5-6-5 white: channels 248, 252, 248 -> red 251 >> 3 = 31, green 175 >> 2 = 43,
//   blue 123 >> 3 = 15.  5-5-5 white: green 173 >> 3 = 21.
//   x8r8g8b8 (16, 32, 48): red 135, green 66, blue 23.
//   keep 100, o 200 over (16, 32, 48): F = (161, 73, 18), O = (129, 64, 24).
//   10-bit channels with o 255: the flame colour itself on the 0..255 scale.
const MemorySurfaceFormat kTenBit{DDPF_RGB, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0};
INSTANTIATE_TEST_SUITE_P(
    Formats, SurfaceBlend,
    ::testing::Values(
        SurfaceCase{"r5g6b5", MemorySurfaceFormat::R5G6B5(), 0xFFFF, 0, 128, kOrange, 0xFD6F},
        SurfaceCase{"x1r5g5b5_bit15_set", MemorySurfaceFormat::X1R5G5B5(), 0xFFFF, 0, 128, kOrange,
                    0xFEAF},
        SurfaceCase{"x1r5g5b5_bit15_clear", MemorySurfaceFormat::X1R5G5B5(), 0x7FFF, 0, 128,
                    kOrange, 0x7EAF},
        SurfaceCase{"x8r8g8b8_keeps_top_byte", MemorySurfaceFormat::X8R8G8B8(), 0xAB102030, 0, 128,
                    kOrange, 0xAB874217},
        SurfaceCase{"r8g8b8", MemorySurfaceFormat::R8G8B8(), 0x102030, 0, 128, kOrange, 0x874217},
        SurfaceCase{"keep_pulls_flame_toward_pixel", MemorySurfaceFormat::X8R8G8B8(), 0x00102030,
                    100, 200, kOrange, 0x00814018},
        SurfaceCase{"keep_255_keeps_the_title_565", MemorySurfaceFormat::R5G6B5(), 0x1234, 255, 255,
                    kOrange, 0x1234},
        SurfaceCase{"keep_255_keeps_the_title_555", MemorySurfaceFormat::X1R5G5B5(), 0x9234, 255,
                    200, kOrange, 0x9234},
        SurfaceCase{"opacity_0_untouched", MemorySurfaceFormat::R5G6B5(), 0x1234, 0, 0, kOrange,
                    0x1234},
        SurfaceCase{"ten_bit_channels", kTenBit, 0xFFFFFFFF, 0, 255, kOrange, 0xCFF19000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceBlend, SkipsPixelsOutsideTheSurface) {
  // A 3 x 2 surface under a 4 x 4 plane placed at (1, 1): only 2 x 1 pixels lie inside.
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), 3, 2, 0, &surface), S_OK);
  TestPlane keep(4, 4, 0), flame(4, 4, kField);
  Tables t(255, kOrange);
  PixelRect rect{1, 1, 5, 5};
  ASSERT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), &rect, &t.palette, &t.opacity,
                                     surface, nullptr),
            S_OK);
  auto px = [&](int x, int y) {
    return LoadPixel(surface->Pixels() + y * surface->Pitch() + 4 * x, 4);
  };
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(px(x, y), (x >= 1 && y == 1) ? 0x00FF6400u : 0u) << x << "," << y;
    }
  }
  surface->Release();
}

TEST(SurfaceBlend, StepsOnlyWhenThePositionMoves) {
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::R5G6B5(), 2, 200, 0, &surface), S_OK);
  TestPlane keep(2, 200), flame(2, 200);
  Tables t(0, kOrange);
  ProgressRecorder host;
  ProgressMeter meter;
  meter.Open(&host, 200, 8, 100, 1, 0, 0);
  ASSERT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), nullptr, &t.palette, &t.opacity,
                                     surface, &meter),
            S_OK);
  ASSERT_EQ(host.positions.size(), 99u);
  for (size_t i = 0; i < host.positions.size(); ++i) {
    EXPECT_EQ(host.positions[i], 201 + static_cast<int32_t>(i));
  }
  EXPECT_EQ(host.cancelFlagsPassed, 0);
  EXPECT_EQ(meter.position, 200);
  surface->Release();
}

// The byte-channel path of the usual layouts against the packed path (8-bit channels at odd
// shifts) and against the image blend, on the same random pixels.
TEST(SurfaceBlend, BytePathMatchesPackedPathAndImageBlend) {
  constexpr int kSide = 24;
  const MemorySurfaceFormat odd{DDPF_RGB, 32, 0x7F800000, 0x003FC000, 0x000003FC, 0};
  MemorySurface *bytes = nullptr, *packed = nullptr;
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), kSide, kSide, 0, &bytes), S_OK);
  ASSERT_EQ(CreateMemorySurface(odd, kSide, kSide, 0, &packed), S_OK);
  TestImage image(32, kSide, kSide, 0);
  TestPlane keep(kSide, kSide), flame(kSide, kSide);
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < kSide * kSide; ++i) {
    keep.Memory()[i] = static_cast<uint8_t>(next() % 3 == 0 ? 0 : next());
    flame.Memory()[i] = static_cast<uint8_t>(next());
    const uint32_t b = next() & 0xFF, g = next() & 0xFF, r = next() & 0xFF, x = next() & 0xFF;
    StorePixel(bytes->Pixels() + 4 * i, x << 24 | r << 16 | g << 8 | b, 4);
    StorePixel(packed->Pixels() + 4 * i, (x & 0x80) << 24 | r << 23 | g << 14 | b << 2 | 1, 4);
    StorePixel(image.Memory().data() + 4 * i, x << 24 | r << 16 | g << 8 | b, 4);
  }
  FlamePalette palette;
  OpacityTable opacity;
  BuildFlamePalette({10, 200, 255}, {0, 120, 240}, {40, 40, 200}, &palette);
  BuildOpacityTable(70, &opacity);
  ASSERT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), nullptr, &palette, &opacity, bytes,
                                     nullptr),
            S_OK);
  ASSERT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), nullptr, &palette, &opacity, packed,
                                     nullptr),
            S_OK);
  ASSERT_EQ(CompositeFlamesToImage(keep.get(), flame.get(), nullptr, &palette, &opacity,
                                   image.get(), nullptr),
            S_OK);
  EXPECT_EQ(std::vector<uint8_t>(bytes->Pixels(), bytes->Pixels() + bytes->ByteSize()),
            image.Memory());
  for (int i = 0; i < kSide * kSide; ++i) {
    const uint32_t a = LoadPixel(bytes->Pixels() + 4 * i, 4);
    const uint32_t p = LoadPixel(packed->Pixels() + 4 * i, 4);
    const uint32_t fromPacked = (p >> 23 & 0xFF) << 16 | (p >> 14 & 0xFF) << 8 | (p >> 2 & 0xFF);
    ASSERT_EQ(a & 0xFFFFFF, fromPacked) << i;
    ASSERT_EQ(p & 0x80003C03u, ((a >> 24) & 0x80) << 24 | 1u) << "bits outside the masks";
  }
  bytes->Release();
  packed->Release();
}

struct ScanCase {
  const char* name;
  MemorySurfaceFormat format;
  uint32_t pixel;
  uint8_t mask;
  uint8_t expected;
};

class SurfaceBrightness : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SurfaceBrightness, ScalesTheMask) {
  const ScanCase& c = GetParam();
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(c.format, 2, 1, 0, &surface), S_OK);
  const int bytes = static_cast<int>(c.format.bitCount / 8);
  StorePixel(surface->Pixels() + bytes, c.pixel, bytes);
  std::vector<uint8_t> before(surface->Pixels(), surface->Pixels() + surface->ByteSize());
  TestPlane mask(1, 1, c.mask);
  PixelRect rect{1, 0, 2, 1};
  EXPECT_EQ(ScaleMaskBySurfaceBrightness(surface, mask.get(), &rect), S_OK);
  EXPECT_EQ(mask.Plane(0, 0), c.expected);
  EXPECT_EQ(std::vector<uint8_t>(surface->Pixels(), surface->Pixels() + surface->ByteSize()),
            before);
  EXPECT_EQ(surface->lockFlags[0], DDLOCK_WAIT | DDLOCK_READONLY);
  EXPECT_EQ(surface->locksHeld, 0);
  surface->Release();
}

// 200 * (10 + 20 + 30) / 765 = 15; a 5-6-5 white sums to 748; ten-bit white sums to 3069 and
// saturates.
INSTANTIATE_TEST_SUITE_P(
    Formats, SurfaceBrightness,
    ::testing::Values(
        ScanCase{"x8r8g8b8", MemorySurfaceFormat::X8R8G8B8(), 0xFF0A141E, 200, 15},
        ScanCase{"r8g8b8_white_keeps", MemorySurfaceFormat::R8G8B8(), 0xFFFFFF, 200, 200},
        ScanCase{"r5g6b5_white", MemorySurfaceFormat::R5G6B5(), 0xFFFF, 255, 249},
        ScanCase{"x1r5g5b5_ignores_bit15", MemorySurfaceFormat::X1R5G5B5(), 0x8000, 255, 0},
        ScanCase{"zero_stays_zero", MemorySurfaceFormat::X8R8G8B8(), 0xFFFFFF, 0, 0},
        ScanCase{"ten_bit_saturates", kTenBit, 0x3FFFFFFF, 200, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceBrightness, LeavesMaskValuesOutsideTheSurface) {
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), 2, 2, 0, &surface), S_OK);
  TestPlane mask(3, 3, 90);
  PixelRect rect{0, 0, 3, 3};
  ASSERT_EQ(ScaleMaskBySurfaceBrightness(surface, mask.get(), &rect), S_OK);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(mask.Plane(x, y), (x < 2 && y < 2) ? 0 : 90);
  }
  surface->Release();
}

// Every surface failure of both routines: reported once with the HRESULT, nothing touched,
// nothing left locked.
struct SiteCase {
  const char* name;
  bool scan;
  MemorySurfaceFormat format;
  SurfaceCall failing;  // injected when `injected` is set
  HRESULT injected;
  HRESULT expected;
  int32_t line;
};

class SurfaceSites : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SurfaceSites, ReportAndRefuse) {
  const SiteCase& c = GetParam();
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(c.format, 2, 2, 0, &surface), S_OK);
  std::memset(surface->Pixels(), 0x33, surface->ByteSize());
  if (c.injected != S_OK) surface->FailCall(c.failing, c.injected);
  TestPlane keep(2, 2, 0), flame(2, 2, kField), mask(2, 2, 200);
  Tables t(255, kOrange);
  PixelRect rect{0, 0, 2, 2};
  ReportRecorder recorder;
  HRESULT hr = c.scan ? ScaleMaskBySurfaceBrightness(surface, mask.get(), &rect)
                      : CompositeFlamesToSurface(keep.get(), flame.get(), &rect, &t.palette,
                                                 &t.opacity, surface, nullptr);
  EXPECT_EQ(hr, c.expected);
  EXPECT_EQ(ReportRecorder::Records(), (std::vector<ReportRecord>{{1, c.expected, 3, c.line}}));
  for (SIZE_T i = 0; i < surface->ByteSize(); ++i) ASSERT_EQ(surface->Pixels()[i], 0x33);
  for (uint8_t m : mask.Memory()) EXPECT_EQ(m, 200);
  EXPECT_EQ(surface->locksHeld, 0);
  surface->Release();
}

const MemorySurfaceFormat kNotRgb{0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const MemorySurfaceFormat kDeep{DDPF_RGB, 48, 0xFF0000, 0xFF00, 0xFF, 0};
const HRESULT kType = DDERR_INVALIDSURFACETYPE;
INSTANTIATE_TEST_SUITE_P(
    All, SurfaceSites,
    ::testing::Values(
        SiteCase{"blend_desc", false, MemorySurfaceFormat::X8R8G8B8(), SurfaceCall::kGetSurfaceDesc,
                 E_ACCESSDENIED, E_ACCESSDENIED, 1491},
        SiteCase{"blend_palettised", false, MemorySurfaceFormat::Palettized8(), SurfaceCall::kLock,
                 S_OK, kType, 1497},
        SiteCase{"blend_not_rgb", false, kNotRgb, SurfaceCall::kLock, S_OK, kType, 1497},
        SiteCase{"blend_deeper_than_32", false, kDeep, SurfaceCall::kLock, S_OK, kType, 1497},
        SiteCase{"blend_lock", false, MemorySurfaceFormat::R5G6B5(), SurfaceCall::kLock,
                 DDERR_SURFACEBUSY, DDERR_SURFACEBUSY, 1504},
        SiteCase{"scan_desc", true, MemorySurfaceFormat::X8R8G8B8(), SurfaceCall::kGetSurfaceDesc,
                 E_FAIL, E_FAIL, 1815},
        SiteCase{"scan_palettised", true, MemorySurfaceFormat::Palettized8(), SurfaceCall::kLock,
                 S_OK, kType, 1821},
        SiteCase{"scan_not_rgb", true, kNotRgb, SurfaceCall::kLock, S_OK, kType, 1821},
        SiteCase{"scan_deeper_than_32", true, kDeep, SurfaceCall::kLock, S_OK, kType, 1821},
        SiteCase{"scan_lock", true, MemorySurfaceFormat::R8G8B8(), SurfaceCall::kLock,
                 E_OUTOFMEMORY, E_OUTOFMEMORY, 1828}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceBlend, UnlockResultIsNotExamined) {
  MemorySurface* surface = nullptr;
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), 1, 1, 0, &surface), S_OK);
  surface->FailCall(SurfaceCall::kUnlock, E_FAIL);
  TestPlane keep(1, 1), flame(1, 1, kField);
  Tables t(255, kOrange);
  EXPECT_EQ(CompositeFlamesToSurface(keep.get(), flame.get(), nullptr, &t.palette, &t.opacity,
                                     surface, nullptr),
            S_OK);
  EXPECT_EQ(surface->unlockCalls, 1);
  surface->Release();
}

// --- Image targets ---------------------------------------------------------------------

struct ImageCase {
  const char* name;
  int32_t bitsPerPixel;
  uint8_t pixel[4];  // blue, green, red, alpha
  uint8_t keep;
  uint8_t opacity;
  uint8_t expected[4];
};

class ImageBlend : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageBlend, BlendsColourBytesOnly) {
  const ImageCase& c = GetParam();
  const int bytes = c.bitsPerPixel / 8;
  TestImage target(c.bitsPerPixel, 3, 2, 2);
  target.Fill(0x5A);
  std::memcpy(target.At(1, 1), c.pixel, bytes);
  std::vector<uint8_t> expected = target.Memory();
  std::memcpy(expected.data() + (target.At(1, 1) - target.Memory().data()), c.expected, bytes);
  TestPlane keep(1, 1, c.keep), flame(1, 1, kField);
  Tables t(c.opacity, kOrange);
  PixelRect rect{1, 1, 2, 2};
  EXPECT_EQ(CompositeFlamesToImage(keep.get(), flame.get(), &rect, &t.palette, &t.opacity,
                                   target.get(), nullptr),
            S_OK);
  EXPECT_EQ(target.Memory(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, ImageBlend,
    ::testing::Values(
        ImageCase{"bgr", 24, {48, 32, 16, 0}, 0, 128, {23, 66, 135, 0}},
        ImageCase{"bgra_keeps_alpha", 32, {48, 32, 16, 0xAB}, 0, 128, {23, 66, 135, 0xAB}},
        ImageCase{"keep_pulls_toward_pixel", 32, {48, 32, 16, 7}, 100, 200, {24, 64, 129, 7}},
        ImageCase{"keep_255_keeps_title", 24, {1, 2, 3, 0}, 255, 255, {1, 2, 3, 0}},
        ImageCase{"opacity_0_untouched", 32, {9, 8, 7, 6}, 0, 0, {9, 8, 7, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageBlend, TargetSmallerThanThePlane) {
  TestImage target(24, 2, 2, 1);
  TestPlane keep(3, 3), flame(3, 3, kField);
  Tables t(255, kOrange);
  PixelRect rect{1, 0, 4, 3};
  ASSERT_EQ(CompositeFlamesToImage(keep.get(), flame.get(), &rect, &t.palette, &t.opacity,
                                   target.get(), nullptr),
            S_OK);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(target.At(0, y)[2], 0);
    EXPECT_EQ(target.At(1, y)[2], 255);
    EXPECT_EQ(target.At(1, y)[1], 100);
    EXPECT_EQ(target.At(1, y)[3], testing::kSpare) << "row padding";
  }
}

TEST(ImageBlend, StepsWheneverPastTheStepStart) {
  TestImage target(24, 1, 200, 3);
  TestPlane keep(1, 200), flame(1, 200);
  Tables t(0, kOrange);
  ProgressRecorder host;
  ProgressMeter meter;
  meter.Open(&host, 100, 8, 100, 1, 1, 0);
  CompositeFlamesToImage(keep.get(), flame.get(), nullptr, &t.palette, &t.opacity, target.get(),
                         &meter);
  // Rows 2 .. 199 lie past the start; positions repeat in pairs.
  ASSERT_EQ(host.positions.size(), 198u);
  EXPECT_EQ(host.positions.front(), 101);
  EXPECT_EQ(host.positions[1], 101);
  EXPECT_EQ(host.positions.back(), 199);
}

struct CoverageCase {
  uint8_t title, opacity, keep, expected;
};

TEST(FlameCoverage, Table) {
  const CoverageCase cases[] = {
      {77, 0, 0, 77},        // beyond the flames: the title's own shape
      {0, 0, 200, 0},        // neither title nor flame
      {255, 128, 0, 255},    // solid title stays solid
      {100, 200, 100, 173},  // (155 * 155 * 200 + 100 * 65025) / 65025
      {0, 200, 100, 121},    // 155 * 200 / 255
      {90, 255, 255, 90},    // full keep keeps the title
      {1, 255, 0, 255},      // burning title with opaque flames
  };
  for (const CoverageCase& c : cases) {
    TestPlane title(1, 1, c.title), opacity(1, 1, c.opacity), keep(1, 1, c.keep);
    ASSERT_EQ(CompositeFlameCoverage(title.get(), opacity.get(), keep.get(), nullptr), S_OK);
    EXPECT_EQ(keep.Plane(0, 0), c.expected)
        << int(c.title) << " " << int(c.opacity) << " " << int(c.keep);
  }
}

struct RgbaCase {
  const char* name;
  uint8_t pixel[4];
  uint8_t title;
  uint8_t keep;
  uint8_t opacity;
  BgrColor flame;
  uint8_t expected[4];
};

class RgbaBlend : public ::testing::TestWithParam<RgbaCase> {};

TEST_P(RgbaBlend, OverOperator) {
  const RgbaCase& c = GetParam();
  TestImage image(32, 3, 1, 2);
  image.Fill(0x5A);
  std::memcpy(image.At(1, 0), c.pixel, 4);
  std::vector<uint8_t> expected = image.Memory();
  std::memcpy(expected.data() + 4, c.expected, 4);
  TestPlane keep(1, 1, c.keep), flame(1, 1, kField), title(1, 1, c.title);
  Tables t(c.opacity, c.flame);
  PixelRect rect{1, 0, 2, 1};
  EXPECT_EQ(CompositeFlamesRgba(keep.get(), flame.get(), title.get(), image.get(), &rect,
                                &t.palette, &t.opacity, nullptr),
            S_OK);
  EXPECT_EQ(image.Memory(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RgbaBlend,
    ::testing::Values(
        RgbaCase{"opacity_0_untouched", {1, 2, 3, 4}, 0, 0, 0, kOrange, {1, 2, 3, 4}},
        RgbaCase{
            "outside_title_takes_flame", {1, 2, 3, 4}, 0, 90, 128, kOrange, {0, 100, 255, 128}},
        RgbaCase{"keep_255_keeps_pixel", {9, 8, 7, 90}, 90, 255, 200, kOrange, {9, 8, 7, 90}},
        RgbaCase{
            "opaque_title_no_keep", {48, 32, 16, 255}, 255, 0, 128, kOrange, {23, 66, 135, 255}},
        // Numerator 4031550000 exceeds the signed range; D = 15810000.
        RgbaCase{"unsigned_numerators",
                 {255, 255, 255, 200},
                 200,
                 0,
                 200,
                 {255, 255, 255},
                 {255, 255, 255, 243}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmx
