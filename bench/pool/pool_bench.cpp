// What a job costs the pool beyond its work, for 2, 4 and 8 threads. "awake": jobs back to back,
// as a frame's stages come; "asleep": each job after the workers have gone to sleep, as the
// first stage of a frame finds them. The fill rows set the pool against memset on one thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/parallel.h"

namespace {

// A job of `pieces` pieces that each only count themselves.
void SmallJob(int64_t pieces) {
  std::atomic<int64_t> done{0};
  lmx::ParallelChunks(pieces, 1, lmx::kMaxThreads,
                      [&](int64_t begin, int64_t end, int32_t) { done += end - begin; });
  benchmark::DoNotOptimize(done.load());
}

void BM_JobWorkersAwake(benchmark::State& state) {
  const auto threads = static_cast<int32_t>(state.range(0));
  lmx::SetThreadCount(threads);
  SmallJob(threads);  // the workers started
  for (auto _ : state) SmallJob(threads);
  lmx::SetThreadCount(0);
}

void BM_JobWorkersAsleep(benchmark::State& state) {
  const auto threads = static_cast<int32_t>(state.range(0));
  lmx::SetThreadCount(threads);
  SmallJob(threads);
  for (auto _ : state) {
    state.PauseTiming();
    // Well past the workers' look-out: they are asleep when the job comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    SmallJob(threads);
  }
  lmx::SetThreadCount(0);
}

constexpr size_t kPlaneBytes = size_t{3840} * 2160;

void BM_FillPlane(benchmark::State& state) {
  const auto threads = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> plane(kPlaneBytes, 1);
  lmx::SetThreadCount(threads);
  uint8_t value = 0;
  for (auto _ : state) {
    lmx::ParallelFill(plane.data(), ++value, plane.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPlaneBytes));
  lmx::SetThreadCount(0);
}

void BM_FillPlaneMemset(benchmark::State& state) {
  std::vector<uint8_t> plane(kPlaneBytes, 1);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(plane.data(), ++value, plane.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPlaneBytes));
}

}  // namespace

BENCHMARK(BM_JobWorkersAwake)->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
// A fixed count: every iteration sleeps a millisecond outside the timing.
BENCHMARK(BM_JobWorkersAsleep)->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->Iterations(2000);
BENCHMARK(BM_FillPlane)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPlaneMemset)->UseRealTime()->Unit(benchmark::kMicrosecond);
