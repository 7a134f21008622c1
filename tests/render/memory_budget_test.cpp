// Frames whose planes would pass the memory limit: each pipeline refuses with E_OUTOFMEMORY
// at the report site of the plane that does not fit, leaves its target untouched and keeps
// nothing; with the limit out of the way the same frame renders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/memory_limit.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace lmx {
namespace {

using testing::DefaultParams;
using testing::ReportRecorder;
using testing::TestImage;

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
constexpr SIZE_T kPlane = static_cast<SIZE_T>(kW) * kH;  // the rectangle is the whole image

struct Target {
  const char* name;
  int32_t planeLines[3];  // the report sites of the three planes
  HRESULT (*run)
  (TestImage& shape, TestImage& color, TestImage& rgba, const PixelRect& rect,
   const FireParamRefs& refs);
  TestImage& (*target)(TestImage& shape, TestImage& color, TestImage& rgba);
};

const Target kTargets[] = {
    {"color",
     {1085, 1093, 1111},
     [](TestImage& shape, TestImage& color, TestImage&, const PixelRect& rect,
        const FireParamRefs& refs) {
       return RenderColorImageBurn(shape.get(), &rect, &refs, 3, FramePosition{}, color.get(),
                                   nullptr);
     },
     [](TestImage&, TestImage& color, TestImage&) -> TestImage& { return color; }},
    {"shape",
     {1233, 1241, 1259},
     [](TestImage& shape, TestImage& color, TestImage&, const PixelRect& rect,
        const FireParamRefs& refs) {
       return RenderShapeImageBurn(shape.get(), color.get(), &rect, &refs, 3, FramePosition{},
                                   nullptr);
     },
     [](TestImage& shape, TestImage&, TestImage&) -> TestImage& { return shape; }},
    {"rgba",
     {927, 935, 953},
     [](TestImage&, TestImage&, TestImage& rgba, const PixelRect& rect, const FireParamRefs& refs) {
       return RenderRgbaImageBurn(rgba.get(), nullptr, &rect, &refs, 3, FramePosition{}, nullptr);
     },
     [](TestImage&, TestImage&, TestImage& rgba) -> TestImage& { return rgba; }},
};

class MemoryBudget : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("LMXFIRE_MEMORY_LIMIT"); }
};

TEST_F(MemoryBudget, APlaneBeyondTheLimitIsRefusedAtItsOwnSite) {
  for (const Target& t : kTargets) {
    // Room for `fits` planes (with the heap's rounding), never for one more.
    for (int fits = 0; fits < 3; ++fits) {
      SCOPED_TRACE(std::string(t.name) + " with room for " + std::to_string(fits) + " planes");
      TestImage shape(8, kW, kH), color(24, kW, kH), rgba(32, kW, kH);
      color.Fill(90);
      for (int32_t y = 12; y < 36; ++y) {
        for (int32_t x = 16; x < 48; ++x) {
          *shape.At(x, y) = 255;
          rgba.At(x, y)[3] = 255;
        }
      }
      const PixelRect rect{0, 0, kW, kH};
      DefaultParams params;
      const FireParamRefs refs = params.refs();
      const std::vector<uint8_t> before = t.target(shape, color, rgba).Memory();
      const uint64_t room = BudgetedBytesInUse() + fits * (kPlane + 64) + kPlane / 2;
      setenv("LMXFIRE_MEMORY_LIMIT", std::to_string(room).c_str(), 1);
      const long live = allocation_faults::LiveBlocks();
      ReportRecorder recorder;
      EXPECT_EQ(t.run(shape, color, rgba, rect, refs), E_OUTOFMEMORY);
      unsetenv("LMXFIRE_MEMORY_LIMIT");
      EXPECT_EQ(allocation_faults::LiveBlocks(), live);
      EXPECT_EQ(t.target(shape, color, rgba).Memory(), before);
      ASSERT_EQ(ReportRecorder::Records().size(), 1u);
      EXPECT_EQ(ReportRecorder::Records()[0].errorCode, 1);  // out of memory
      EXPECT_EQ(ReportRecorder::Records()[0].sourceId, 3);   // the pipelines
      EXPECT_EQ(ReportRecorder::Records()[0].sourceLine, t.planeLines[fits]);
      // The same frame without the limit.
      EXPECT_EQ(t.run(shape, color, rgba, rect, refs), S_OK);
      EXPECT_NE(t.target(shape, color, rgba).Memory(), before);
    }
  }
}

}  // namespace
}  // namespace lmx
