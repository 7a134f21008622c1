// What lies beneath the allocator seam and differs by platform: where a block comes from and
// where it goes. The seam (platform/memory.cpp) counts, injects faults and keeps the budget;
// each platform's side (platform/memory_blocks.cpp, platform/win32/memory_blocks.cpp) only
// hands out and takes back blocks.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace memory_blocks {

// Global blocks may be handed to a host, which frees them with the platform's own call.
enum class Kind { kHeap, kGlobal };

// A block of `bytes` (a distinct one for 0), zero-filled when `zero`; its size as the platform
// counts it in `counted`. Null when the platform has none. The seam has already reserved
// `bytes` in the budget.
void* Obtain(Kind kind, SIZE_T bytes, bool zero, size_t* counted);
// The size counted for a live block.
size_t CountedSize(Kind kind, void* block);
// Frees the block, or keeps it for a later request; the seam has already taken its counted
// size out of the budget. False when the platform refuses the block, which then stays live.
bool Give(Kind kind, void* block);
// Lets every kept block go.
void ReleaseKept();
// Blocks kept for reuse.
long KeptCount();

}  // namespace memory_blocks
