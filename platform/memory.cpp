#include "platform/memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/memory_limit.h"

namespace {

std::atomic<long> g_attempts{0};
std::atomic<long> g_live{0};
std::atomic<uint64_t> g_liveBytes{0};  // as the heap counts them (usable sizes)
std::atomic<long> g_failNth{0};   // attempt number that fails, 0 = none
std::atomic<long> g_failFrom{0};  // attempts from this number on fail, 0 = none

bool NextAttemptFails() {
  long attempt = ++g_attempts;
  long nth = g_failNth.load();
  long from = g_failFrom.load();
  return (nth != 0 && attempt == nth) || (from != 0 && attempt >= from);
}

void* Allocate(SIZE_T bytes, bool zero) {
  if (NextAttemptFails()) return nullptr;
  // The memory budget: the block is reserved first, so threads allocating at once cannot
  // together pass the limit.
  const uint64_t limit = MemoryLimit();
  if (bytes > limit) return nullptr;
  if (g_liveBytes.fetch_add(bytes) + bytes > limit) {
    g_liveBytes -= bytes;
    return nullptr;
  }
  // A zero-byte request still yields a distinct block, as the Win32 heaps do.
  void* block = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block) {
    g_liveBytes -= bytes;
    return nullptr;
  }
  ++g_live;
  g_liveBytes += malloc_usable_size(block) - bytes;
  return block;
}

void Release(void* block) {
  if (!block) return;
  --g_live;
  g_liveBytes -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

void* HeapAllocate(SIZE_T bytes) { return Allocate(bytes, false); }
void HeapRelease(void* block) { Release(block); }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  return Allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
}

HGLOBAL GlobalFree(HGLOBAL block) {
  Release(block);
  return nullptr;
}

uint64_t BudgetedBytesInUse() { return g_liveBytes.load(); }

namespace allocation_faults {

void FailNth(long n) { g_failNth = n == 0 ? 0 : g_attempts.load() + n; }
void FailFrom(long n) { g_failFrom = n == 0 ? 0 : g_attempts.load() + n; }
void Reset() {
  g_failNth = 0;
  g_failFrom = 0;
}
long Attempts() { return g_attempts.load(); }
long LiveBlocks() { return g_live.load(); }

}  // namespace allocation_faults
