// Encoding one burning 1920 x 1080 frame into each file type the command writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "host/gif_writer.h"
#include "host/picture.h"
#include "host/png_codec.h"
#include "host/title_renderer.h"
#include "render/frame_position.h"
#include "render/pipelines.h"

namespace {

using lmx::host::Picture;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// The default title burnt with the default parameters, as the command renders it.
const Picture& BurningFrame(int32_t bitsPerPixel) {
  static Picture frames[2];
  Picture& frame = frames[bitsPerPixel == 32];
  if (!frame.Empty()) return frame;
  Picture coverage;
  std::string error;
  if (!lmx::host::RenderTitle(lmx::host::TitleText{}, kWidth, kHeight, &coverage, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return frame;
  }
  lmx::FireGlobalParams global{1, 2, 0};
  lmx::FireKeyParams key{50, 90, {0, 255, 255}, {0, 180, 255}, {0, 100, 255}, {}, 1, 17, 60, 100};
  lmx::FireParamRefs refs{&global, &key};
  const lmx::FramePosition position{5, 48};
  const lmx::PixelRect rect{0, 0, kWidth, kHeight};
  frame = Picture(kWidth, kHeight, bitsPerPixel);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t c = coverage.Row(y)[x];
      uint8_t* p = frame.Row(y) + static_cast<size_t>(x) * frame.BytesPerPixel();
      if (bitsPerPixel == 32) {
        p[0] = p[1] = p[2] = 255;
        p[3] = c;
      } else {
        p[0] = p[1] = p[2] = c;
      }
    }
  }
  lmx::ImageBuffer shape = coverage.Buffer(), target = frame.Buffer();
  if (bitsPerPixel == 32) {
    lmx::RenderRgbaImageBurn(&target, nullptr, &rect, &refs, 3, position, nullptr);
  } else {
    lmx::RenderColorImageBurn(&shape, &rect, &refs, 3, position, &target, nullptr);
  }
  return frame;
}

void BM_PngFrame(benchmark::State& state) {
  const Picture& frame = BurningFrame(static_cast<int32_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    FILE* sink = std::tmpfile();
    lmx::host::PngStreamWriter png;
    png.Begin(sink, frame.width, frame.height, frame.bitsPerPixel, 0, 1, 1);
    png.AddFrame(frame);
    png.Finish();
    bytes = static_cast<size_t>(std::ftell(sink));
    std::fclose(sink);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngFrame)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// The row filters alone, the fast pass against its plain twin.
void BM_PngFilters(benchmark::State& state) {
  const Picture& frame = BurningFrame(24);
  for (auto _ : state) {
    benchmark::DoNotOptimize(state.range(0) ? lmx::host::FilterPngRows(frame)
                                            : lmx::host::FilterPngRowsPlain(frame));
  }
}
BENCHMARK(BM_PngFilters)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GifFrame(benchmark::State& state) {
  const Picture& frame = BurningFrame(24);
  size_t bytes = 0;
  for (auto _ : state) {
    FILE* sink = std::tmpfile();
    lmx::host::GifStreamWriter gif;
    gif.Begin(sink, frame.width, frame.height, 4);
    gif.AddFrame(frame);
    gif.Finish();
    bytes = static_cast<size_t>(std::ftell(sink));
    std::fclose(sink);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GifFrame)->Unit(benchmark::kMillisecond);

}  // namespace
