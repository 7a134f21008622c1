// One 1920 x 1080 frame with a text-like title through each pipeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/surface_lock.h"
#include "platform/surface.h"
#include "render/composite.h"
#include "render/frame_position.h"
#include "render/image_blend_internal.h"
#include "render/palette.h"
#include "render/pipelines.h"

namespace {

using lmx::ImageBuffer;
using lmx::PixelRect;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Seven-segment glyphs with soft edges along a line of text, as a title renderer leaves them.
std::vector<uint8_t> TitleShape() {
  std::vector<uint8_t> shape(static_cast<size_t>(kWidth) * kHeight, 0);
  const uint8_t glyphs[] = {0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71, 0x3D, 0x76, 0x06, 0x1E, 0x38};
  const int cellW = 100, cellH = 200, gap = 10, stroke = 18, x0 = 360, y0 = 440;
  auto bar = [&](int left, int top, int w, int h) {
    for (int y = top - 2; y < top + h + 2; ++y) {
      for (int x = left - 2; x < left + w + 2; ++x) {
        int dx = std::max({left - x, x - (left + w - 1), 0});
        int dy = std::max({top - y, y - (top + h - 1), 0});
        uint8_t v = static_cast<uint8_t>(255 - 85 * std::max(dx, dy));
        uint8_t& p = shape[static_cast<size_t>(y) * kWidth + x];
        p = std::max(p, v);
      }
    }
  };
  for (int g = 0; g < 11; ++g) {
    const int left = x0 + g * (cellW + gap), top = y0, m = glyphs[g];
    const int half = cellH / 2;
    if (m & 0x01) bar(left, top, cellW, stroke);
    if (m & 0x02) bar(left + cellW - stroke, top, stroke, half);
    if (m & 0x04) bar(left + cellW - stroke, top + half, stroke, half);
    if (m & 0x08) bar(left, top + cellH - stroke, cellW, stroke);
    if (m & 0x10) bar(left, top + half, stroke, half);
    if (m & 0x20) bar(left, top, stroke, half);
    if (m & 0x40) bar(left, top + half - stroke / 2, cellW, stroke);
  }
  return shape;
}

// The title's bounds grown by the default reach (360 upward) and the ripple margin.
constexpr PixelRect kRect{355, 75, 1566, 646};

struct Frame {
  std::vector<uint8_t> shapeBytes = TitleShape();
  std::vector<uint8_t> colorBytes;
  std::vector<uint8_t> rgbaBytes;
  ImageBuffer shape{0, 8, kWidth, kHeight, kWidth, nullptr};
  lmx::FireGlobalParams global{1, 2, 0};
  lmx::FireKeyParams key{50, 90, {0, 255, 255}, {0, 180, 255}, {0, 100, 255}, {}, 1, 17, 60, 50};

  Frame() {
    shape.bits = shapeBytes.data();
    colorBytes.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < colorBytes.size(); ++i) colorBytes[i] = static_cast<uint8_t>(i * 7);
    rgbaBytes = colorBytes;
    for (size_t i = 0; i < shapeBytes.size(); ++i) rgbaBytes[4 * i + 3] = shapeBytes[i];
  }
  lmx::FireParamRefs Refs() { return {&global, &key}; }
  lmx::FramePosition position{5, 20};
};

void BM_SurfaceBurn(benchmark::State& state, MemorySurfaceFormat format) {
  Frame frame;
  frame.global.burnInside = static_cast<int32_t>(state.range(0));
  MemorySurface* surface = nullptr;
  CreateMemorySurface(format, kWidth, kHeight, 0, &surface);
  std::vector<uint8_t> original(surface->ByteSize());
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 13);
  lmx::FireParamRefs refs = frame.Refs();
  lmx::SurfacePixelLock pixels(surface);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(surface->Pixels(), original.data(), original.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        lmx::RenderSurfaceBurn(&frame.shape, &kRect, &refs, 3, frame.position, &pixels, nullptr));
  }
  surface->Release();
}

void BM_ColorBurn(benchmark::State& state) {
  Frame frame;
  frame.global.burnInside = static_cast<int32_t>(state.range(0));
  const int32_t bpp = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> target(
      frame.colorBytes.begin(),
      frame.colorBytes.begin() + static_cast<ptrdiff_t>(kWidth) * kHeight * (bpp / 8));
  ImageBuffer image{0, bpp, kWidth, kHeight, kWidth * (bpp / 8), target.data()};
  lmx::FireParamRefs refs = frame.Refs();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(target.data(), frame.colorBytes.data(), target.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        lmx::RenderColorImageBurn(&frame.shape, &kRect, &refs, 3, frame.position, &image, nullptr));
  }
}

void BM_ShapeBurn(benchmark::State& state) {
  Frame frame;
  frame.global.burnInside = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> target = frame.shapeBytes;
  ImageBuffer shape{0, 8, kWidth, kHeight, kWidth, target.data()};
  ImageBuffer color{0, 32, kWidth, kHeight, kWidth * 4, frame.colorBytes.data()};
  lmx::FireParamRefs refs = frame.Refs();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(target.data(), frame.shapeBytes.data(), target.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        lmx::RenderShapeImageBurn(&shape, &color, &kRect, &refs, 3, frame.position, nullptr));
  }
}

void BM_RgbaBurn(benchmark::State& state) {
  Frame frame;
  frame.global.burnInside = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> target = frame.rgbaBytes;
  std::vector<uint8_t> backdropBytes(static_cast<size_t>(kWidth) * kHeight * 3, 90);
  ImageBuffer image{0, 32, kWidth, kHeight, kWidth * 4, target.data()};
  ImageBuffer backdrop{0, 24, kWidth, kHeight, kWidth * 3, backdropBytes.data()};
  lmx::FireParamRefs refs = frame.Refs();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(target.data(), frame.rgbaBytes.data(), target.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(lmx::RenderRgbaImageBurn(&image,
                                                      frame.global.burnInside ? &backdrop : nullptr,
                                                      &kRect, &refs, 3, frame.position, nullptr));
  }
}

// The final blend alone over the working rectangle, with a field that covers half of it.
void BM_Blend(benchmark::State& state, int target) {
  const int32_t w = kRect.right - kRect.left, h = kRect.bottom - kRect.top;
  std::vector<uint8_t> keep(static_cast<size_t>(w) * h), field(keep.size());
  for (size_t i = 0; i < keep.size(); ++i) {
    field[i] = static_cast<uint8_t>((i % 3 == 0) ? 0 : i * 7);
    keep[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i * 11);
  }
  ImageBuffer keepPlane{0, 8, w, h, w, keep.data()}, fieldPlane{0, 8, w, h, w, field.data()};
  lmx::FlamePalette palette;
  lmx::OpacityTable opacity;
  lmx::BuildFlamePalette({0, 255, 255}, {0, 180, 255}, {0, 100, 255}, &palette);
  lmx::BuildOpacityTable(50, &opacity);
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * 4, 77);
  ImageBuffer image{0, 32, kWidth, kHeight, kWidth * 4, bytes.data()};
  MemorySurface* surface = nullptr;
  CreateMemorySurface(target == 1 ? MemorySurfaceFormat::R5G6B5() : MemorySurfaceFormat::X8R8G8B8(),
                      kWidth, kHeight, 0, &surface);
  lmx::SurfacePixelLock pixels(surface);
  for (auto _ : state) {
    if (target <= 1) {
      lmx::CompositeFlamesToSurface(&keepPlane, &fieldPlane, &kRect, &palette, &opacity, &pixels,
                                    nullptr);
    } else if (target == 2) {
      lmx::CompositeFlamesToImage(&keepPlane, &fieldPlane, &kRect, &palette, &opacity, &image,
                                  nullptr);
    } else if (target == 3) {
      lmx::CompositeFlamesRgba(&keepPlane, &fieldPlane, &keepPlane, &image, &kRect, &palette,
                               &opacity, nullptr);
    } else {
      lmx::blend_detail::CompositeFlamesRgbaScalar(&keepPlane, &fieldPlane, &keepPlane, &image,
                                                   &kRect, &palette, &opacity, nullptr);
    }
    benchmark::ClobberMemory();
  }
  surface->Release();
}
BENCHMARK_CAPTURE(BM_Blend, surface32, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blend, surface565, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blend, image32, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Blend, rgba, 3)->Unit(benchmark::kMillisecond);
// The per-pixel rows the vector rows replace, as their peer.
BENCHMARK_CAPTURE(BM_Blend, rgba_per_pixel, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_SurfaceBurn, x8r8g8b8, MemorySurfaceFormat::X8R8G8B8())
    ->ArgName("inside")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SurfaceBurn, r5g6b5, MemorySurfaceFormat::R5G6B5())
    ->ArgName("inside")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorBurn)
    ->ArgNames({"inside", "bpp"})
    ->Args({0, 24})
    ->Args({0, 32})
    ->Args({1, 24})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeBurn)->ArgName("inside")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaBurn)->ArgName("inside")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
