#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

// The real allocators, past the seam's renaming.
#undef GlobalAlloc
#undef GlobalFree

namespace {

std::atomic<long> g_attempts{0};
std::atomic<long> g_live{0};
std::atomic<long> g_failNth{0};
std::atomic<long> g_failFrom{0};

bool NextAttemptFails() {
  long attempt = ++g_attempts;
  long nth = g_failNth.load();
  long from = g_failFrom.load();
  return (nth != 0 && attempt == nth) || (from != 0 && attempt >= from);
}

}  // namespace

void* HeapAllocate(SIZE_T bytes) {
  if (NextAttemptFails()) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (block) ++g_live;
  return block;
}

void HeapRelease(void* block) {
  if (!block) return;
  --g_live;
  std::free(block);
}

HGLOBAL SeamGlobalAlloc(UINT flags, SIZE_T bytes) {
  if (NextAttemptFails()) return nullptr;
  // Fixed blocks only, so the handle is the block as everywhere else in the system.
  HGLOBAL block = ::GlobalAlloc(flags & ~static_cast<UINT>(GMEM_MOVEABLE), bytes ? bytes : 1);
  if (block) ++g_live;
  return block;
}

HGLOBAL SeamGlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  HGLOBAL left = ::GlobalFree(block);
  if (!left) --g_live;
  return left;
}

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
