// The worker threads that share one frame's rows. Work is cut into chunks whose results do not
// depend on which thread runs them, so the bytes are the same for any thread count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmx {

// Threads a frame may use, the calling thread included: LMXFIRE_THREADS when it is a positive
// number, else one per core (at most kMaxThreads).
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
// shorter), spread over min(slots, ThreadCount()) threads; `slot` is below that number and no
// two calls run with the same slot at once, so it can pick a thread's scratch. Runs on the
// calling thread alone, as one call over everything, when there is one thread, one piece, or
// the pool is busy with another caller's work.
template <typename Body>
void ParallelChunks(int64_t count, int64_t chunk, int32_t slots, Body&& body) {
  if (count <= 0) return;
  auto call = [](void* context, int64_t begin, int64_t end, int32_t slot) {
    (*static_cast<Body*>(context))(begin, end, slot);
  };
  detail::RunChunks(count, chunk < 1 ? 1 : chunk, slots, call, &body);
}

// Rows [0, count) in pieces sized so that every thread gets a few.
template <typename Body>
void ParallelRows(int64_t count, Body&& body) {
  const int64_t threads = ThreadCount();
  int64_t chunk = count / (threads * 4);
  if (chunk < 8) chunk = 8;
  ParallelChunks(count, chunk, kMaxThreads,
                 [&](int64_t begin, int64_t end, int32_t) { body(begin, end); });
}

// memcpy of a whole plane, in pieces of at least 256 KiB spread over the threads.
void ParallelCopy(void* destination, const void* source, size_t bytes);
// memset of a whole plane, in the same pieces.
void ParallelFill(void* destination, uint8_t value, size_t bytes);

// Rows [0, count) of a routine that reports before each row: with one thread row by row as
// written; else every report first, in the same order on the calling thread, then the rows
// in parallel.
template <typename Before, typename Body>
void ParallelRowsAfterReports(int64_t count, Before&& before, Body&& body) {
  if (ThreadCount() == 1) {
    for (int64_t y = 0; y < count; ++y) {
      before(y);
      body(y, y + 1);
    }
    return;
  }
  for (int64_t y = 0; y < count; ++y) before(y);
  ParallelRows(count, body);
}

}  // namespace lmx
