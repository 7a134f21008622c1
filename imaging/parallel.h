// A frame's rows and planes spread over the process's worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/worker_pool.h"

namespace lmx {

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
