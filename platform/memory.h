// The one allocator seam: the ordinary heap and the zero-filled global-memory allocator.
// Every allocation the system makes goes through here so that a test can make the Nth
// allocation fail and check that nothing leaked.
#pragma once

#include <new>

#ifdef _WIN32
#include "platform/win32/memory.h"
#else

#include "platform/wintypes.h"

// Win32 global memory. Only fixed blocks exist here, so the handle is the block.
typedef void* HGLOBAL;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success, as Win32 does.
HGLOBAL GlobalFree(HGLOBAL block);

#endif  // _WIN32

// Ordinary heap. Null when the memory cannot be had.
void* HeapAllocate(SIZE_T bytes);
void HeapRelease(void* block);

// Where the platform keeps released blocks of frame size for the next request of their size
// (so the frames after the first take no fresh pages), this lets every waiting one go. The
// module calls it when its last object is released.
void ReleaseRecycledBlocks();

// Objects of a class derived from this are allocated through the seam; `new` yields null
// instead of throwing, and the constructor does not run then.
struct SeamAllocated {
  static void* operator new(size_t bytes) noexcept { return HeapAllocate(bytes); }
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return HeapAllocate(bytes);
  }
  static void operator delete(void* block) noexcept { HeapRelease(block); }
  static void operator delete(void* block, const std::nothrow_t&) noexcept { HeapRelease(block); }
};

// Test control of the seam. Counters cover both allocators.
namespace allocation_faults {
// The nth allocation from now (1 = the next one) fails; 0 switches failures off.
void FailNth(long n);
// Every allocation from the nth one on fails (0: off).
void FailFrom(long n);
void Reset();
// Allocations attempted so far in this process (failed ones included).
long Attempts();
// Blocks allocated and not yet released.
long LiveBlocks();
// Released blocks waiting to be reused (no live blocks, not in the budget).
long WaitingBlocks();
}  // namespace allocation_faults
