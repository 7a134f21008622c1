// The toolkit's per-frame stages on a 1920 x 1080 working plane.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/filters.h"
#include "imaging/filters_internal.h"
#include "imaging/mask_ops.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Plane {
  explicit Plane(uint32_t seed) : pixels(static_cast<size_t>(kWidth) * kHeight) {
    // A title-like mask: solid regions with soft edges and noise, not uniform random bytes.
    std::mt19937 random(seed);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        bool inside = ((x / 97) + (y / 61)) % 3 != 0;
        pixels[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint8_t>(inside ? 200 + random() % 56 : random() % 40);
      }
    buffer = lmx::MakePlaneDescriptor(0, kWidth, kHeight, pixels.data());
  }
  std::vector<uint8_t> pixels;
  lmx::ImageBuffer buffer;
};

void SetPixels(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_BoxBlurRadius3(benchmark::State& state) {
  Plane source(1), destination(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lmx::BoxBlurMask(&source.buffer, &destination.buffer, 3, nullptr));
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
BENCHMARK(BM_BoxBlurRadius3)->Unit(benchmark::kMillisecond);

template <HRESULT (*Erode)(const lmx::ImageBuffer*, const lmx::ImageBuffer*, int32_t,
                           lmx::ProgressMeter*)>
void BM_Erode(benchmark::State& state) {
  Plane source(3), destination(4);
  const int32_t window = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Erode(&source.buffer, &destination.buffer, window, nullptr));
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
BENCHMARK(BM_Erode<lmx::detail::ErodeMaskFast>)
    ->Name("BM_ErodeFast")
    ->Arg(5)
    ->Arg(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Erode<lmx::detail::ErodeMaskDirect>)
    ->Name("BM_ErodeDirect")
    ->Arg(5)
    ->Arg(21)
    ->Unit(benchmark::kMillisecond);

void BM_CombineMultiply(benchmark::State& state) {
  Plane source(5), destination(6);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        lmx::CombineMasks(&source.buffer, &destination.buffer, lmx::kCombineMultiply, nullptr));
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
BENCHMARK(BM_CombineMultiply)->Unit(benchmark::kMillisecond);

void BM_StretchMaskLevels(benchmark::State& state) {
  Plane original(7), mask(8), image(7);
  for (auto _ : state) {
    state.PauseTiming();
    image.pixels = original.pixels;  // the stretch works in place
    state.ResumeTiming();
    benchmark::DoNotOptimize(lmx::StretchMaskLevels(&image.buffer, &mask.buffer, 5, nullptr));
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
BENCHMARK(BM_StretchMaskLevels)->Unit(benchmark::kMillisecond);

}  // namespace
