// The seam's blocks on Windows: the C heap, and real global-memory blocks, which a host may be
// handed and free itself. Neither is kept for reuse: a global block goes back to the system at
// once, since a host may hold it.
#include "platform/memory_blocks.h"

#include <malloc.h>

#include <cstdlib>

// The real allocators: this file does not see the seam's renaming (platform/win32/memory.h).

namespace memory_blocks {

void* Obtain(Kind kind, SIZE_T bytes, bool zero, size_t* counted) {
  // A zero-byte request still yields a distinct block.
  const SIZE_T asked = bytes ? bytes : 1;
  if (kind == Kind::kGlobal) {
    // Fixed blocks only, so the handle is the block as everywhere else in the system.
    HGLOBAL block = ::GlobalAlloc(zero ? GPTR : GMEM_FIXED, asked);
    if (block) *counted = ::GlobalSize(block);
    return block;
  }
  void* block = zero ? std::calloc(asked, 1) : std::malloc(asked);
  if (block) *counted = _msize(block);
  return block;
}

size_t CountedSize(Kind kind, void* block) {
  return kind == Kind::kGlobal ? ::GlobalSize(block) : _msize(block);
}

bool Give(Kind kind, void* block) {
  if (kind == Kind::kGlobal) return ::GlobalFree(block) == nullptr;
  std::free(block);
  return true;
}

void ReleaseKept() {}

long KeptCount() { return 0; }

}  // namespace memory_blocks
