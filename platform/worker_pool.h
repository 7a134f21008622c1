// The process's one pool of worker threads, shared by the effect and by the hosts that carry
// it (the frei0r filter's passes over a frame), so that together they never run more threads
// than the pool's count. Work is cut into pieces whose results do not depend on which thread
// runs them, so the bytes are the same for any thread count.
#pragma once

#include <cstdint>

namespace lmx {

// Threads a frame may use, the calling thread included: LMXFIRE_THREADS when it is a positive
// number, else one per core of the process's affinity mask (at most kMaxThreads).
constexpr int32_t kMaxThreads = 64;
int32_t ThreadCount();

// Overrides the environment (0 goes back to it); stops the workers, which start again on the
// next use with the new count.
void SetThreadCount(int32_t threads);

// Joins every worker. Safe at any time while no work runs; the next use starts them again.
void StopWorkerThreads();

// Workers currently running (for tests of the module's lifetime).
int32_t RunningWorkerThreads();

namespace detail {
using ChunkFunction = void (*)(void* context, int64_t begin, int64_t end, int32_t slot);
void RunChunks(int64_t count, int64_t chunk, int32_t slots, ChunkFunction function, void* context);
}  // namespace detail

// Calls body(begin, end, slot) over [0, count) cut into pieces of `chunk` (the last one
// shorter), spread over min(slots, ThreadCount()) threads, the calling one among them; `slot`
// is below that number and no two calls run with the same slot at once, so it can pick a
// thread's scratch. Runs on the calling thread alone, as one call over everything, when there
// is one thread, one piece, or the pool is busy with another caller's work.
template <typename Body>
void ParallelChunks(int64_t count, int64_t chunk, int32_t slots, Body&& body) {
  if (count <= 0) return;
  auto call = [](void* context, int64_t begin, int64_t end, int32_t slot) {
    (*static_cast<Body*>(context))(begin, end, slot);
  };
  detail::RunChunks(count, chunk < 1 ? 1 : chunk, slots, call, &body);
}

}  // namespace lmx
