// What a frame asks of the heap: a fixed number of blocks (its planes and each stage's scratch),
// the same for a frame twice or four times as tall, at any thread count; nothing is allocated
// per row, line or band, and nothing is kept once the frame is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/parallel.h"
#include "platform/memory.h"
#include "platform/surface.h"
#include "render/frame_position.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"
#include "tests/support/test_images.h"

namespace lmx {
namespace {

using testing::DefaultParams;
using testing::TestImage;

enum class Target { kSurface, kColor, kShape, kRgba };

constexpr int32_t kW = 64;
constexpr FramePosition kFrame{3, 20};

// A title block in the lower half of a frame `height` rows tall, the rectangle all of it.
struct TallScene {
  int32_t height;
  TestImage shape, color, rgba, backdrop;
  MemorySurface* surface = nullptr;
  DefaultParams params;

  explicit TallScene(int32_t h)
      : height(h),
        shape(8, kW, h, 1),
        color(24, kW, h, 0),
        rgba(32, kW, h, 2),
        backdrop(24, kW, h, 0) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const bool title = x >= 20 && x < 44 && y >= h / 2 && y < h / 2 + 12;
        const uint8_t v = title ? 255 : static_cast<uint8_t>((x * 7 + y) % 40);
        *shape.At(x, y) = v;
        uint8_t* c = color.At(x, y);
        c[0] = static_cast<uint8_t>(x * 3);
        c[1] = static_cast<uint8_t>(y);
        c[2] = v;
        uint8_t* r = rgba.At(x, y);
        r[0] = c[0];
        r[1] = c[1];
        r[2] = 90;
        r[3] = v;
        std::fill_n(backdrop.At(x, y), 3, static_cast<uint8_t>(x + y));
      }
    }
    EXPECT_EQ(CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), kW, h, 0, &surface), S_OK);
  }
  ~TallScene() { surface->Release(); }
  TallScene(const TallScene&) = delete;
  TallScene& operator=(const TallScene&) = delete;

  HRESULT Run(Target t) {
    const PixelRect rect{0, 0, kW, height};
    FireParamRefs refs = params.refs();
    switch (t) {
      case Target::kSurface:
        return RenderSurfaceBurn(shape.get(), &rect, &refs, 3, kFrame, surface, nullptr);
      case Target::kColor:
        return RenderColorImageBurn(shape.get(), &rect, &refs, 3, kFrame, color.get(), nullptr);
      case Target::kShape:
        return RenderShapeImageBurn(shape.get(), color.get(), &rect, &refs, 3, kFrame, nullptr);
      case Target::kRgba:
        return RenderRgbaImageBurn(rgba.get(), backdrop.get(), &rect, &refs, 3, kFrame, nullptr);
    }
    return E_FAIL;
  }
};

struct Case {
  Target target;
  bool burnInside;
  int32_t direction;  // the flame sweeps run along columns, rows or diagonals
  int32_t softEdge;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const char* names[] = {"surface", "color", "shape", "rgba"};
  const Case& c = info.param;
  return std::string(names[static_cast<int>(c.target)]) + (c.burnInside ? "_inside" : "") +
         "_direction" + std::to_string(c.direction) + "_softEdge" + std::to_string(c.softEdge);
}

class FrameAllocations : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { SetThreadCount(0); }

  // Blocks one frame of `height` rows allocates (its second run: the first may set up what
  // lives for the process, such as the noise tables), and checks that it keeps none.
  long BlocksOfAFrame(int32_t height) {
    const Case& c = GetParam();
    TallScene scene(height);
    scene.params.global.burnInside = c.burnInside;
    scene.params.global.softEdge = c.softEdge;
    scene.params.key.direction = c.direction;
    EXPECT_EQ(scene.Run(c.target), S_OK);
    const long live = allocation_faults::LiveBlocks();
    const long before = allocation_faults::Attempts();
    EXPECT_EQ(scene.Run(c.target), S_OK);
    EXPECT_EQ(allocation_faults::LiveBlocks(), live) << "blocks kept after the frame";
    return allocation_faults::Attempts() - before;
  }
};

TEST_P(FrameAllocations, DoNotGrowWithTheHeightAtAnyThreadCount) {
  for (int32_t threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SetThreadCount(threads);
    const long shortFrame = BlocksOfAFrame(48);
    EXPECT_GT(shortFrame, 0);
    EXPECT_EQ(BlocksOfAFrame(96), shortFrame);
    EXPECT_EQ(BlocksOfAFrame(192), shortFrame);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, FrameAllocations,
    ::testing::Values(Case{Target::kSurface, false, 90, 2}, Case{Target::kColor, false, 90, 2},
                      Case{Target::kColor, true, 90, 2}, Case{Target::kColor, false, 0, 0},
                      Case{Target::kColor, false, 45, 2}, Case{Target::kColor, false, 300, 2},
                      Case{Target::kShape, false, 180, 2}, Case{Target::kShape, true, 90, 2},
                      Case{Target::kRgba, false, 90, 2}, Case{Target::kRgba, true, 270, 0}),
    CaseName);

}  // namespace
}  // namespace lmx
