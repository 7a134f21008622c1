// The allocator seam over the platform's blocks: counting, fault injection and the memory
// budget, the same on every platform.
#include "platform/memory.h"

#include <atomic>
#include <cstdint>

#include "platform/memory_blocks.h"
#include "platform/memory_limit.h"

namespace {

using memory_blocks::Kind;

std::atomic<long> g_attempts{0};
std::atomic<long> g_live{0};
std::atomic<uint64_t> g_liveBytes{0};  // as the platform counts them (its blocks' sizes)
std::atomic<long> g_failNth{0};        // attempt number that fails, 0 = none
std::atomic<long> g_failFrom{0};       // attempts from this number on fail, 0 = none

bool NextAttemptFails() {
  long attempt = ++g_attempts;
  long nth = g_failNth.load();
  long from = g_failFrom.load();
  return (nth != 0 && attempt == nth) || (from != 0 && attempt >= from);
}

// The block is reserved in the budget first, so threads allocating at once cannot together
// pass the limit.
bool Reserve(SIZE_T bytes) {
  const uint64_t limit = MemoryLimit();
  if (bytes > limit) return false;
  if (g_liveBytes.fetch_add(bytes) + bytes > limit) {
    g_liveBytes -= bytes;
    return false;
  }
  return true;
}

void* Allocate(Kind kind, SIZE_T bytes, bool zero) {
  if (NextAttemptFails() || !Reserve(bytes)) return nullptr;
  size_t counted = 0;
  void* block = memory_blocks::Obtain(kind, bytes, zero, &counted);
  if (!block) {
    g_liveBytes -= bytes;
    return nullptr;
  }
  ++g_live;
  g_liveBytes += counted - bytes;
  return block;
}

// False when the platform refused the block; it stays live and counted then.
bool Release(Kind kind, void* block) {
  if (!block) return true;
  const size_t counted = memory_blocks::CountedSize(kind, block);
  // Out of the budget before the platform sees it: a platform that keeps the block for reuse
  // weighs it against what stays live.
  g_liveBytes -= counted;
  if (!memory_blocks::Give(kind, block)) {
    g_liveBytes += counted;
    return false;
  }
  --g_live;
  return true;
}

}  // namespace

void* HeapAllocate(SIZE_T bytes) { return Allocate(Kind::kHeap, bytes, false); }
void HeapRelease(void* block) { Release(Kind::kHeap, block); }

// On Windows the seam's own names (platform/win32/memory.h renames these).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  return Allocate(Kind::kGlobal, bytes, (flags & GMEM_ZEROINIT) != 0);
}

HGLOBAL GlobalFree(HGLOBAL block) { return Release(Kind::kGlobal, block) ? nullptr : block; }

uint64_t BudgetedBytesInUse() { return g_liveBytes.load(); }

void ReleaseRecycledBlocks() { memory_blocks::ReleaseKept(); }

namespace allocation_faults {

void FailNth(long n) { g_failNth = n == 0 ? 0 : g_attempts.load() + n; }
void FailFrom(long n) { g_failFrom = n == 0 ? 0 : g_attempts.load() + n; }
void Reset() {
  g_failNth = 0;
  g_failFrom = 0;
}
long Attempts() { return g_attempts.load(); }
long LiveBlocks() { return g_live.load(); }
long WaitingBlocks() { return memory_blocks::KeptCount(); }

}  // namespace allocation_faults
