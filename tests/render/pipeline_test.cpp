// The four pipelines end to end on a small scene: meter, reseed, refusals, report sites,
// allocation failures, targets smaller than the rectangle and repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "flame/random.h"
#include "platform/surface.h"
#include "render/frame_position.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace lmx {
namespace {

using testing::DefaultParams;
using testing::ProgressRecorder;
using testing::ReportRecord;
using testing::ReportRecorder;
using testing::TestImage;

enum class Target { kSurface, kColor, kShape, kRgba };

constexpr int32_t kW = 48;
constexpr int32_t kH = 36;

const char* Name(Target t) {
  switch (t) {
    case Target::kSurface:
      return "surface";
    case Target::kColor:
      return "color";
    case Target::kShape:
      return "shape";
    case Target::kRgba:
      return "rgba";
  }
  return "";
}

// A title: a solid block with a soft ramp around it, and colour pictures with a pattern.
struct Scene {
  TestImage shape{8, kW, kH, 2};
  TestImage color{24, kW, kH, 1};
  TestImage rgba{32, kW, kH, 0};
  TestImage backdrop{24, kW, kH, 3};
  MemorySurface* surface = nullptr;
  PixelRect rect{6, 4, 42, 32};
  DefaultParams params;
  int32_t quality = 3;
  FramePosition frame{5, 20};

  Scene(bool blank = false, MemorySurfaceFormat format = MemorySurfaceFormat::X8R8G8B8(),
        DWORD surfaceWidth = kW, DWORD surfaceHeight = kH) {
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        int32_t dx = std::max({16 - x, x - 31, 0}), dy = std::max({14 - y, y - 21, 0});
        uint8_t title = blank ? 0 : static_cast<uint8_t>(std::max(0, 255 - 60 * (dx + dy)));
        *shape.At(x, y) = title;
        uint8_t* c = color.At(x, y);
        c[0] = static_cast<uint8_t>(x * 5);
        c[1] = static_cast<uint8_t>(y * 7);
        c[2] = static_cast<uint8_t>(x * y);
        uint8_t* r = rgba.At(x, y);
        r[0] = static_cast<uint8_t>(200 - x);
        r[1] = static_cast<uint8_t>(y * 3);
        r[2] = static_cast<uint8_t>(x + y);
        r[3] = title;
        uint8_t* b = backdrop.At(x, y);
        b[0] = static_cast<uint8_t>(x * 3 + y);
        b[1] = 128;
        b[2] = static_cast<uint8_t>(255 - y * 4);
      }
    }
    EXPECT_EQ(CreateMemorySurface(format, surfaceWidth, surfaceHeight, 0, &surface), S_OK);
    for (SIZE_T i = 0; i < surface->ByteSize(); ++i) {
      surface->Pixels()[i] = static_cast<uint8_t>(i * 31 + 7);
    }
  }
  ~Scene() { surface->Release(); }

  HRESULT Run(Target t, ProgressHost* host = nullptr) {
    FireParamRefs refs = params.refs();
    switch (t) {
      case Target::kSurface:
        return RenderSurfaceBurn(shape.get(), &rect, &refs, quality, frame, surface, host);
      case Target::kColor:
        return RenderColorImageBurn(shape.get(), &rect, &refs, quality, frame, color.get(), host);
      case Target::kShape:
        return RenderShapeImageBurn(shape.get(), color.get(), &rect, &refs, quality, frame, host);
      case Target::kRgba:
        return RenderRgbaImageBurn(rgba.get(), backdrop.get(), &rect, &refs, quality, frame, host);
    }
    return E_FAIL;
  }

  std::vector<uint8_t> Bytes(Target t) const {
    switch (t) {
      case Target::kSurface:
        return {surface->Pixels(), surface->Pixels() + surface->ByteSize()};
      case Target::kColor:
        return color.Memory();
      case Target::kShape:
        return shape.Memory();
      case Target::kRgba:
        return rgba.Memory();
    }
    return {};
  }
};

struct Variant {
  Target target;
  bool burnInside;
};

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
  return std::string(Name(info.param.target)) + (info.param.burnInside ? "_inside" : "");
}

const auto kVariants = ::testing::Values(
    Variant{Target::kSurface, false}, Variant{Target::kSurface, true},
    Variant{Target::kColor, false}, Variant{Target::kColor, true}, Variant{Target::kShape, false},
    Variant{Target::kShape, true}, Variant{Target::kRgba, false}, Variant{Target::kRgba, true});

int32_t Steps(const Variant& v) {
  int32_t steps = v.target == Target::kShape ? 9 : 8;
  return v.burnInside ? steps - 2 : steps;
}

class Pipeline : public ::testing::TestWithParam<Variant> {
 protected:
  void TearDown() override { allocation_faults::Reset(); }
};

TEST_P(Pipeline, EmptyRectOpensTheMeterReseedsAndTouchesNothing) {
  const Variant v = GetParam();
  Scene scene;
  scene.params.global.burnInside = v.burnInside;
  scene.params.global.seed = 1234;
  scene.rect = {10, 10, 10, 20};
  std::vector<uint8_t> before = scene.Bytes(v.target);
  SeedRandom(99);
  ProgressRecorder host;
  ReportRecorder recorder;
  long attempts = allocation_faults::Attempts();
  EXPECT_EQ(scene.Run(v.target, &host), S_OK);
  EXPECT_EQ(allocation_faults::Attempts(), attempts);
  EXPECT_EQ(host.created, 1);
  EXPECT_EQ(host.released, 1);
  EXPECT_EQ(host.units, Steps(v) * 100);
  EXPECT_TRUE(host.positions.empty());
  EXPECT_TRUE(ReportRecorder::Records().empty());
  EXPECT_EQ(scene.Bytes(v.target), before);
  EXPECT_EQ(scene.surface->getDescCalls + scene.surface->lockCalls, 0);
  int32_t drawn = NextRandom();
  SeedRandom(1234);
  EXPECT_EQ(drawn, NextRandom());
}

TEST_P(Pipeline, MeterRunsItsStepsAndTheBlendCoversTheLast) {
  const Variant v = GetParam();
  Scene scene;
  scene.params.global.burnInside = v.burnInside;
  ProgressRecorder host;
  ASSERT_EQ(scene.Run(v.target, &host), S_OK);
  EXPECT_EQ(host.created, 1);
  EXPECT_EQ(host.released, 1);
  EXPECT_EQ(host.units, Steps(v) * 100);
  EXPECT_EQ(host.cancellable, 0);
  EXPECT_EQ(host.reserved, 0);
  EXPECT_EQ(host.cancelFlagsPassed, 0);
  ASSERT_FALSE(host.positions.empty());
  EXPECT_TRUE(std::is_sorted(host.positions.begin(), host.positions.end()));
  // Advanced steps - 1 times before the blend, whose rows report inside the last step.
  EXPECT_GT(host.positions.back(), (Steps(v) - 1) * 100);
  EXPECT_LE(host.positions.back(), Steps(v) * 100);
  EXPECT_GE(host.positions.front(), 0);
  if (v.target == Target::kSurface) {
    EXPECT_EQ(scene.surface->locksHeld, 0);
    ASSERT_EQ(scene.surface->lockCalls, v.burnInside ? 2 : 1);
    EXPECT_EQ(scene.surface->lockFlags[scene.surface->lockCalls - 1],
              DDLOCK_WAIT | DDLOCK_WRITEONLY);
    if (v.burnInside) {
      EXPECT_EQ(scene.surface->lockFlags[0], DDLOCK_WAIT | DDLOCK_READONLY);
    }
  }
}

// The whole schedule: each stage reports inside its own step, and the pipeline moves on by
// exactly one step after each, also after the stages that report nothing (the brightness
// scan, and with softEdge 0 the plain-copy erosion and the skipped blur). A misplaced or
// missing advance shifts a whole band. The scene burns at direction 90, so the flame field
// reports once per column.
TEST_P(Pipeline, EveryStageReportsInsideItsOwnStep) {
  const Variant v = GetParam();
  for (int32_t softEdge : {2, 0}) {
    SCOPED_TRACE(softEdge);
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    scene.params.global.softEdge = softEdge;
    ASSERT_EQ(scene.params.key.direction, 90);
    const int32_t width = RectWidth(scene.rect), height = RectHeight(scene.rect);
    std::vector<int32_t> expected;
    int32_t start = 0;
    auto rows = [&](int32_t lines) {
      for (int32_t i = 1; i < lines; ++i) expected.push_back(start + i * 100 / lines);
      start += 100;
    };
    auto once = [&] {
      expected.push_back(start + 100);
      start += 100;
    };
    auto silent = [&] { start += 100; };
    if (v.burnInside) {
      silent();  // the brightness scan
      once();    // StretchMaskLevels
    }
    rows(width);   // GenerateFlameField
    rows(height);  // BoxBlurMask, radius 3
    rows(height);  // ApplyRipple; the advance follows the palette
    if (!v.burnInside) {
      softEdge > 0 ? rows(height) : silent();  // ErodeMask
      once();                                  // ThresholdMask
      softEdge > 0 ? rows(height) : silent();  // BoxBlurMask, radius softEdge
      once();                                  // CombineMasks
    }
    if (v.target == Target::kShape) once();  // RemapMask
    rows(height);                            // the blend
    ASSERT_EQ(start, Steps(v) * 100);

    ProgressRecorder host;
    ASSERT_EQ(scene.Run(v.target, &host), S_OK);
    EXPECT_EQ(host.positions, expected);
  }
}

TEST_P(Pipeline, SameInputsGiveTheSameFrame) {
  const Variant v = GetParam();
  Scene a, b;
  a.params.global.burnInside = b.params.global.burnInside = v.burnInside;
  std::vector<uint8_t> input = a.Bytes(v.target);
  ASSERT_EQ(a.Run(v.target), S_OK);
  SeedRandom(4321);  // the run reseeds: leftover generator state must not matter
  ASSERT_EQ(b.Run(v.target), S_OK);
  EXPECT_EQ(a.Bytes(v.target), b.Bytes(v.target));
  EXPECT_NE(a.Bytes(v.target), input) << "the flames left no mark";
}

// The phases come from the frame the run is handed: a count of 0 renders as the clip's first
// frame, and index and count do not trade places.
TEST_P(Pipeline, TheFrameItIsHandedSetsThePhases) {
  const Variant v = GetParam();
  struct {
    FramePosition frame;
    std::vector<uint8_t> bytes;
  } runs[] = {{{0, 20}, {}}, {{0, 0}, {}}, {{5, 20}, {}}, {{20, 5}, {}}};
  for (auto& run : runs) {
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    scene.frame = run.frame;
    ASSERT_EQ(scene.Run(v.target), S_OK);
    run.bytes = scene.Bytes(v.target);
  }
  EXPECT_EQ(runs[1].bytes, runs[0].bytes) << "a count of 0 is not the first frame";
  EXPECT_NE(runs[2].bytes, runs[0].bytes) << "the frame made no difference";
  EXPECT_NE(runs[3].bytes, runs[2].bytes) << "index and count traded places";
}

// A host's dataOffset may leave the payloads unaligned; the run must read them all the same.
TEST_P(Pipeline, ReadsParametersFromUnalignedPayloads) {
  const Variant v = GetParam();
  Scene aligned, shifted;
  aligned.params.global.burnInside = shifted.params.global.burnInside = v.burnInside;
  alignas(8) uint8_t block[1 + sizeof(FireGlobalParams) + sizeof(FireKeyParams)];
  std::memcpy(block + 1, &shifted.params.global, sizeof(FireGlobalParams));
  std::memcpy(block + 1 + sizeof(FireGlobalParams), &shifted.params.key, sizeof(FireKeyParams));
  FireParamRefs refs{reinterpret_cast<FireGlobalParams*>(block + 1),
                     reinterpret_cast<FireKeyParams*>(block + 1 + sizeof(FireGlobalParams))};
  HRESULT hr = E_FAIL;
  switch (v.target) {
    case Target::kSurface:
      hr = RenderSurfaceBurn(shifted.shape.get(), &shifted.rect, &refs, 3, shifted.frame,
                             shifted.surface, nullptr);
      break;
    case Target::kColor:
      hr = RenderColorImageBurn(shifted.shape.get(), &shifted.rect, &refs, 3, shifted.frame,
                                shifted.color.get(), nullptr);
      break;
    case Target::kShape:
      hr = RenderShapeImageBurn(shifted.shape.get(), shifted.color.get(), &shifted.rect, &refs, 3,
                                shifted.frame, nullptr);
      break;
    case Target::kRgba:
      hr = RenderRgbaImageBurn(shifted.rgba.get(), shifted.backdrop.get(), &shifted.rect, &refs, 3,
                               shifted.frame, nullptr);
      break;
  }
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(aligned.Run(v.target), S_OK);
  EXPECT_EQ(shifted.Bytes(v.target), aligned.Bytes(v.target));
}

TEST_P(Pipeline, BlankTitleKeepsEveryBit) {
  const Variant v = GetParam();
  Scene scene(/*blank=*/true);
  scene.params.global.burnInside = v.burnInside;
  std::vector<uint8_t> before = scene.Bytes(v.target);
  ASSERT_EQ(scene.Run(v.target), S_OK);
  EXPECT_EQ(scene.Bytes(v.target), before);
}

// Every allocation of a run, one at a time: the run fails with nothing leaked, the target
// untouched and one report; the planes report at the pipeline's own sites.
TEST_P(Pipeline, EachAllocationFailureIsReportedAndCleanedUp) {
  const Variant v = GetParam();
  const int32_t lines[4][3] = {
      {773, 780, 800}, {1085, 1093, 1111}, {1233, 1241, 1259}, {927, 935, 953}};
  long needed;
  {
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    long before = allocation_faults::Attempts();
    ASSERT_EQ(scene.Run(v.target), S_OK);
    needed = allocation_faults::Attempts() - before;
  }
  ASSERT_GE(needed, 3);
  for (long n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    std::vector<uint8_t> before = scene.Bytes(v.target);
    long live = allocation_faults::LiveBlocks();
    ReportRecorder recorder;
    allocation_faults::FailNth(n);
    EXPECT_EQ(scene.Run(v.target), E_OUTOFMEMORY);
    allocation_faults::Reset();
    EXPECT_EQ(allocation_faults::LiveBlocks(), live);
    EXPECT_EQ(scene.Bytes(v.target), before);
    ASSERT_EQ(ReportRecorder::Records().size(), 1u);
    const ReportRecord& r = ReportRecorder::Records()[0];
    EXPECT_EQ(r.errorClass, 0);
    EXPECT_EQ(r.errorCode, 1);
    if (n <= 3) {
      EXPECT_EQ(r.sourceId, 3);
      EXPECT_EQ(r.sourceLine, lines[static_cast<int>(v.target)][n - 1]);
    } else {
      EXPECT_NE(r.sourceId, 3) << "a stage's own site";
    }
    EXPECT_EQ(scene.surface->locksHeld, 0);
  }
}

// The n-th allocation of a run belongs to the stage the sequence puts n-th: the planes, then
// the flame field's column buffers (direction 90) and noise tables, the blur's ring, line
// table and column sums, the wave table, and without burnInside the erosion's line and the
// soft edge's blur.
TEST_P(Pipeline, AllocationSitesComeInStageOrder) {
  const Variant v = GetParam();
  const int32_t planes[4][3] = {
      {773, 780, 800}, {1085, 1093, 1111}, {1233, 1241, 1259}, {927, 935, 953}};
  const int32_t* lines = planes[static_cast<int>(v.target)];
  std::vector<std::pair<int32_t, int32_t>> expected = {
      {3, lines[0]}, {3, lines[1]}, {3, lines[2]}, {6, 112}, {6, 116}, {2, 160},
      {2, 165},      {1, 451},      {1, 457},      {1, 469}, {5, 54}};
  if (!v.burnInside) {
    expected.insert(expected.end(), {{1, 1094}, {1, 451}, {1, 457}, {1, 469}});
  }
  std::vector<std::pair<int32_t, int32_t>> sites;
  for (long n = 1;; ++n) {
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    ASSERT_EQ(scene.params.key.direction, 90);
    ReportRecorder recorder;
    allocation_faults::FailNth(n);
    HRESULT hr = scene.Run(v.target);
    allocation_faults::Reset();
    if (hr == S_OK) break;
    ASSERT_EQ(hr, E_OUTOFMEMORY);
    ASSERT_EQ(ReportRecorder::Records().size(), 1u);
    sites.emplace_back(ReportRecorder::Records()[0].sourceId,
                       ReportRecorder::Records()[0].sourceLine);
    ASSERT_LT(n, 100);
  }
  EXPECT_EQ(sites, expected);
}

INSTANTIATE_TEST_SUITE_P(All, Pipeline, kVariants, VariantName);

// Descriptors and depths are refused before anything is allocated or touched.
struct RefusalCase {
  const char* name;
  Target target;
  std::function<void(Scene&)> spoil;
  HRESULT expected;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, BeforeAnyAllocation) {
  const RefusalCase& c = GetParam();
  Scene scene;
  c.spoil(scene);
  std::vector<uint8_t> before = scene.Bytes(c.target);
  ProgressRecorder host;
  ReportRecorder recorder;
  long attempts = allocation_faults::Attempts();
  EXPECT_EQ(scene.Run(c.target, &host), c.expected);
  EXPECT_EQ(allocation_faults::Attempts(), attempts);
  EXPECT_EQ(scene.Bytes(c.target), before);
  EXPECT_TRUE(ReportRecorder::Records().empty());
  EXPECT_EQ(scene.surface->getDescCalls + scene.surface->lockCalls, 0);
}

void Inside(Scene& s) { s.params.global.burnInside = 1; }

INSTANTIATE_TEST_SUITE_P(
    All, Refusals,
    ::testing::Values(RefusalCase{"source_16_bits", Target::kSurface,
                                  [](Scene& s) {
                                    s.shape.buffer().bitsPerPixel = 16;
                                    s.shape.buffer().width = kW / 2;
                                  },
                                  E_FAIL},
                      RefusalCase{"source_1_bit", Target::kColor,
                                  [](Scene& s) { s.shape.buffer().bitsPerPixel = 1; }, E_FAIL},
                      RefusalCase{"source_negative_width", Target::kColor,
                                  [](Scene& s) { s.shape.buffer().width = -1; }, E_INVALIDARG},
                      RefusalCase{"source_no_bits", Target::kSurface,
                                  [](Scene& s) { s.shape.buffer().bits = nullptr; }, E_INVALIDARG},
                      RefusalCase{"source_stride_too_small", Target::kColor,
                                  [](Scene& s) { s.shape.buffer().stride = kW - 1; }, E_INVALIDARG},
                      RefusalCase{"rect_beyond_source", Target::kColor,
                                  [](Scene& s) { s.rect.right = kW + 1; }, E_INVALIDARG},
                      RefusalCase{"rect_negative", Target::kSurface,
                                  [](Scene& s) { s.rect.left = -1; }, E_INVALIDARG},
                      RefusalCase{"color_target_8_bits", Target::kColor,
                                  [](Scene& s) { s.color.buffer().bitsPerPixel = 8; }, E_FAIL},
                      RefusalCase{"color_target_16_bits", Target::kColor,
                                  [](Scene& s) { s.color.buffer().bitsPerPixel = 16; }, E_FAIL},
                      RefusalCase{"color_target_short_stride", Target::kColor,
                                  [](Scene& s) { s.color.buffer().stride = -(kW * 3 - 1); },
                                  E_INVALIDARG},
                      RefusalCase{"shape_target_24_bits", Target::kShape,
                                  [](Scene& s) {
                                    s.shape.buffer().bitsPerPixel = 24;
                                    s.shape.buffer().width = kW / 3;
                                  },
                                  E_FAIL},
                      RefusalCase{"shape_color_8_bits_inside", Target::kShape,
                                  [](Scene& s) {
                                    Inside(s);
                                    s.color.buffer().bitsPerPixel = 8;
                                  },
                                  E_FAIL},
                      RefusalCase{"shape_color_malformed_inside", Target::kShape,
                                  [](Scene& s) {
                                    Inside(s);
                                    s.color.buffer().height = -3;
                                  },
                                  E_INVALIDARG},
                      RefusalCase{"rgba_image_24_bits", Target::kRgba,
                                  [](Scene& s) { s.rgba.buffer().bitsPerPixel = 24; }, E_FAIL},
                      RefusalCase{"rgba_backdrop_32_bits_inside", Target::kRgba,
                                  [](Scene& s) {
                                    Inside(s);
                                    s.backdrop.buffer().bitsPerPixel = 32;
                                    s.backdrop.buffer().width = kW * 3 / 4;
                                  },
                                  E_FAIL},
                      RefusalCase{"rgba_backdrop_no_bits_inside", Target::kRgba,
                                  [](Scene& s) {
                                    Inside(s);
                                    s.backdrop.buffer().bits = nullptr;
                                  },
                                  E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Refusals, NullArguments) {
  Scene scene;
  FireParamRefs refs = scene.params.refs();
  FireParamRefs noKey{refs.global, nullptr};
  PixelRect r = scene.rect;
  const FramePosition f = scene.frame;
  EXPECT_EQ(RenderSurfaceBurn(scene.shape.get(), &r, &refs, 3, f, static_cast<PixelLock*>(nullptr),
                              nullptr),
            E_POINTER);
  EXPECT_EQ(RenderSurfaceBurn(nullptr, &r, &refs, 3, f, scene.surface, nullptr), E_POINTER);
  EXPECT_EQ(
      RenderColorImageBurn(scene.shape.get(), nullptr, &refs, 3, f, scene.color.get(), nullptr),
      E_POINTER);
  EXPECT_EQ(RenderColorImageBurn(scene.shape.get(), &r, &refs, 3, f, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(RenderShapeImageBurn(scene.shape.get(), nullptr, &r, &noKey, 3, f, nullptr), E_POINTER);
  scene.params.global.burnInside = 1;
  EXPECT_EQ(RenderShapeImageBurn(scene.shape.get(), nullptr, &r, &refs, 3, f, nullptr), E_POINTER);
  EXPECT_EQ(RenderRgbaImageBurn(scene.rgba.get(), nullptr, &r, &refs, 3, f, nullptr), E_POINTER);
}

TEST(Refusals, ImagesNotReadAreNotChecked) {
  // Without burnInside neither the shape pipeline's colour image nor the backdrop is read.
  Scene scene;
  scene.color.buffer().bitsPerPixel = 16;
  EXPECT_EQ(scene.Run(Target::kShape), S_OK);
  scene.backdrop.buffer().bits = nullptr;
  EXPECT_EQ(scene.Run(Target::kRgba), S_OK);
  FireParamRefs refs = scene.params.refs();
  EXPECT_EQ(
      RenderShapeImageBurn(scene.shape.get(), nullptr, &scene.rect, &refs, 3, scene.frame, nullptr),
      S_OK);
}

// Surface failures through the pipeline: the brightness scan runs first with burnInside.
struct SurfaceSiteCase {
  const char* name;
  bool burnInside;
  MemorySurfaceFormat format;
  SurfaceCall call;
  int nth;
  HRESULT injected;
  HRESULT expected;
  int32_t line;
};

class SurfacePipelineSites : public ::testing::TestWithParam<SurfaceSiteCase> {};

TEST_P(SurfacePipelineSites, ReportedOnceAndSurfaceUntouched) {
  const SurfaceSiteCase& c = GetParam();
  Scene scene(false, c.format);
  scene.params.global.burnInside = c.burnInside;
  if (c.injected != S_OK) scene.surface->FailCall(c.call, c.injected, c.nth);
  std::vector<uint8_t> before = scene.Bytes(Target::kSurface);
  long live = allocation_faults::LiveBlocks();
  ProgressRecorder host;
  ReportRecorder recorder;
  EXPECT_EQ(scene.Run(Target::kSurface, &host), c.expected);
  EXPECT_EQ(ReportRecorder::Records(), (std::vector<ReportRecord>{{1, c.expected, 3, c.line}}));
  EXPECT_EQ(scene.Bytes(Target::kSurface), before);
  EXPECT_EQ(allocation_faults::LiveBlocks(), live);
  EXPECT_EQ(scene.surface->locksHeld, 0);
  EXPECT_EQ(host.released, 1);
}

const HRESULT kType = DDERR_INVALIDSURFACETYPE;
INSTANTIATE_TEST_SUITE_P(
    All, SurfacePipelineSites,
    ::testing::Values(SurfaceSiteCase{"scan_desc", true, MemorySurfaceFormat::X8R8G8B8(),
                                      SurfaceCall::kGetSurfaceDesc, 1, E_FAIL, E_FAIL, 1815},
                      SurfaceSiteCase{"scan_lock", true, MemorySurfaceFormat::R5G6B5(),
                                      SurfaceCall::kLock, 1, DDERR_SURFACEBUSY, DDERR_SURFACEBUSY,
                                      1828},
                      SurfaceSiteCase{"scan_palettised", true, MemorySurfaceFormat::Palettized8(),
                                      SurfaceCall::kLock, 0, S_OK, kType, 1821},
                      SurfaceSiteCase{"blend_desc_after_scan", true,
                                      MemorySurfaceFormat::X1R5G5B5(), SurfaceCall::kGetSurfaceDesc,
                                      2, E_ACCESSDENIED, E_ACCESSDENIED, 1491},
                      SurfaceSiteCase{"blend_lock_after_scan", true, MemorySurfaceFormat::R8G8B8(),
                                      SurfaceCall::kLock, 2, E_FAIL, E_FAIL, 1504},
                      SurfaceSiteCase{"blend_desc", false, MemorySurfaceFormat::X8R8G8B8(),
                                      SurfaceCall::kGetSurfaceDesc, 1, E_FAIL, E_FAIL, 1491},
                      SurfaceSiteCase{"blend_palettised", false, MemorySurfaceFormat::Palettized8(),
                                      SurfaceCall::kLock, 0, S_OK, kType, 1497}),
    [](const auto& info) { return std::string(info.param.name); });

// A target smaller than the rectangle takes exactly the pixels a full-size target would
// take where it has them; the flames do not depend on its size.
TEST(SmallTargets, ColorTargetMatchesTheFullSizeRun) {
  Scene full, small;
  const int32_t w = 30, h = 20;
  TestImage cropped(24, w, h, 5);
  for (int32_t y = 0; y < h; ++y) std::memcpy(cropped.At(0, y), small.color.At(0, y), w * 3);
  small.color = cropped;
  ASSERT_EQ(full.Run(Target::kColor), S_OK);
  ASSERT_EQ(small.Run(Target::kColor), S_OK);
  for (int32_t y = 0; y < h; ++y) {
    ASSERT_EQ(0, std::memcmp(small.color.At(0, y), full.color.At(0, y), w * 3)) << y;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(small.color.At(w, y)[i], testing::kSpare) << "row padding";
  }
}

TEST(SmallTargets, SurfaceMatchesTheFullSizeRun) {
  const DWORD w = 25, h = 30;
  Scene full, small(false, MemorySurfaceFormat::R5G6B5(), w, h);
  full.surface->Release();
  ASSERT_EQ(CreateMemorySurface(MemorySurfaceFormat::R5G6B5(), kW, kH, 0, &full.surface), S_OK);
  for (DWORD y = 0; y < h; ++y) {
    std::memcpy(full.surface->Pixels() + y * full.surface->Pitch(),
                small.surface->Pixels() + y * small.surface->Pitch(), w * 2);
  }
  ASSERT_EQ(full.Run(Target::kSurface), S_OK);
  ASSERT_EQ(small.Run(Target::kSurface), S_OK);
  for (DWORD y = 0; y < h; ++y) {
    ASSERT_EQ(0, std::memcmp(small.surface->Pixels() + y * small.surface->Pitch(),
                             full.surface->Pixels() + y * full.surface->Pitch(), w * 2))
        << y;
  }
}

TEST(SmallTargets, BrightnessImagesSmallerThanTheRectangle) {
  // Mask values outside the picture keep their value; the run stays inside every image.
  for (Target t : {Target::kColor, Target::kShape, Target::kRgba, Target::kSurface}) {
    SCOPED_TRACE(Name(t));
    Scene scene(false, MemorySurfaceFormat::X8R8G8B8(), 20, 12);
    scene.params.global.burnInside = 1;
    TestImage color(24, 20, 12), backdrop(24, 10, 40);
    color.Fill(200);
    backdrop.Fill(90);
    if (t == Target::kColor || t == Target::kShape) scene.color = color;
    if (t == Target::kColor) scene.color.buffer().bitsPerPixel = 24;
    scene.backdrop = backdrop;
    EXPECT_EQ(scene.Run(t), S_OK);
  }
}

// A stage that refuses its arguments ends the run with its result: no report, nothing leaked,
// the target untouched, the meter closed.
TEST_P(Pipeline, WaveLengthBelowOneEndsTheRunUntouched) {
  const Variant v = GetParam();
  for (int32_t waveLength : {0, -17, INT32_MIN}) {
    SCOPED_TRACE(waveLength);
    Scene scene;
    scene.params.global.burnInside = v.burnInside;
    scene.params.key.waveLength = waveLength;
    std::vector<uint8_t> before = scene.Bytes(v.target);
    long live = allocation_faults::LiveBlocks();
    ProgressRecorder host;
    ReportRecorder recorder;
    EXPECT_EQ(scene.Run(v.target, &host), E_INVALIDARG);
    EXPECT_EQ(allocation_faults::LiveBlocks(), live);
    EXPECT_EQ(scene.Bytes(v.target), before);
    EXPECT_TRUE(ReportRecorder::Records().empty());
    EXPECT_EQ(host.released, 1);
    EXPECT_EQ(scene.surface->locksHeld, 0);
  }
}

// The phases in 64 bits, saturated, truncating toward zero; a frame count of 0 is the first
// frame of a clip.
TEST(FramePhases, FromTheFramePosition) {
  const struct {
    int32_t index, count, flicker, wave;
  } cases[] = {
      {0, 20, 0, -90},
      {10, 20, 100, 90},
      {20, 20, 0, 270},
      {5, 20, 50, 0},
      {1, 3, 66, 30},
      {7, 3, -266, 750},
      {-1, 7, -28, -141},  // -200 / 7 is -28 and -360 / 7 is -51: toward zero, not floor
      {5, -20, -50, -180},
      {0, 0, 0, -90},
      {12345, 0, 0, -90},
      {INT32_MAX, 1, INT32_MIN, INT32_MAX},
      {INT32_MIN, 1, INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MAX, 0, 270},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
    EXPECT_EQ(FlickerPhase(c.index, c.count), c.flicker);
    EXPECT_EQ(WavePhase(c.index, c.count), c.wave);
  }
}

TEST(FlameReach, FromTheWholeSourceImage) {
  EXPECT_EQ(FlameReach(640, 480, 50), 138);
  EXPECT_EQ(FlameReach(320, 240, 50), 69);
  EXPECT_EQ(FlameReach(20, 20, 50), 5);                             // 20 * 50 / 200 = 5 stays 5
  EXPECT_EQ(FlameReach(10, 10, 50), 5);                             // raised to 5
  EXPECT_EQ(FlameReach(640, 480, -50), 5);                          // negative strength
  EXPECT_EQ(FlameReach(1 << 15, 1 << 15, 0x7FFFFFFF), 0x7FFFFFFF);  // saturated
  EXPECT_EQ(FlameReach(0, 480, 50), 5);
}

}  // namespace
}  // namespace lmx
