// The seam's blocks on Linux: the C heap, with released blocks of frame size kept for the next
// request of their size. Heap and global blocks are the same here.
#include "platform/memory_blocks.h"

#include <malloc.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/memory_limit.h"

namespace memory_blocks {

namespace {

// Released blocks of frame size wait here for a request of the same size, which then gets them
// without fresh pages (and their faults) from the kernel. A waiting block is no live block and
// is not in the budget; a block is only kept while live and waiting bytes together stay within
// the limit, and waiting ones are let go before a fresh block would pass it.
constexpr SIZE_T kRecycledAtLeast = SIZE_T{128} << 10;
constexpr int kRecycleSlots = 32;

struct Waiting {
  void* block;
  SIZE_T bytes;   // as requested
  size_t usable;  // as the heap counts it
};

class Recycler {
 public:
  // A waiting block of exactly `bytes`, or null.
  void* Take(SIZE_T bytes, size_t* usable) {
    if (bytes < kRecycledAtLeast) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = count_ - 1; i >= 0; --i) {
      if (slots_[i].bytes != bytes) continue;
      void* block = slots_[i].block;
      *usable = slots_[i].usable;
      waitingBytes_ -= slots_[i].usable;
      slots_[i] = slots_[--count_];
      return block;
    }
    return nullptr;
  }
  // Keeps a released block when it may; false when the caller frees it.
  bool Keep(void* block, SIZE_T bytes, size_t usable, uint64_t liveBytes, uint64_t limit) {
    if (bytes < kRecycledAtLeast) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kRecycleSlots || liveBytes + waitingBytes_ + usable > limit) return false;
    slots_[count_++] = Waiting{block, bytes, usable};
    waitingBytes_ += usable;
    return true;
  }
  // Frees waiting blocks until `needed` more live bytes fit beside them (all of them for 0).
  void MakeRoom(uint64_t liveBytes, uint64_t needed, uint64_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (count_ > 0 && (needed == 0 || liveBytes + waitingBytes_ + needed > limit)) {
      const Waiting& w = slots_[--count_];
      waitingBytes_ -= w.usable;
      std::free(w.block);
    }
  }
  long Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Held across fork, so that a child never starts with the list half changed by a thread
  // it does not have.
  void LockForFork() { mutex_.lock(); }
  void UnlockAfterFork() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
  Waiting slots_[kRecycleSlots];
  int count_ = 0;
  uint64_t waitingBytes_ = 0;
};

Recycler& Recycled() {
  // Never destroyed: blocks may be released after static destruction began.
  static Recycler* recycler = [] {
    auto* made = new Recycler;
    pthread_atfork([] { Recycled().LockForFork(); }, [] { Recycled().UnlockAfterFork(); },
                   [] { Recycled().UnlockAfterFork(); });
    return made;
  }();
  return *recycler;
}

// The requested size of each live block, for Keep: the heap only knows the usable one.
// Blocks carry it in a header of their own.
constexpr size_t kHeader = 16;  // keeps the malloc alignment of the caller's bytes

unsigned char* Start(void* block) { return static_cast<unsigned char*>(block) - kHeader; }

}  // namespace

void* Obtain(Kind, SIZE_T bytes, bool zero, size_t* counted) {
  if (void* block = Recycled().Take(bytes, counted)) {
    auto* bytesAt = static_cast<unsigned char*>(block) + kHeader;
    if (zero) std::memset(bytesAt, 0, bytes);
    return bytesAt;
  }
  if (bytes >= kRecycledAtLeast) Recycled().MakeRoom(BudgetedBytesInUse(), kHeader, MemoryLimit());
  // A zero-byte request still yields a distinct block, as the Win32 heaps do.
  const size_t total = bytes + kHeader;
  void* block = zero ? std::calloc(total, 1) : std::malloc(total);
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  *counted = malloc_usable_size(block);
  return static_cast<unsigned char*>(block) + kHeader;
}

size_t CountedSize(Kind, void* block) { return malloc_usable_size(Start(block)); }

bool Give(Kind, void* bytesAt) {
  void* block = Start(bytesAt);
  SIZE_T bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  if (!Recycled().Keep(block, bytes, malloc_usable_size(block), BudgetedBytesInUse(),
                       MemoryLimit())) {
    std::free(block);
  }
  return true;
}

void ReleaseKept() { Recycled().MakeRoom(0, 0, 0); }

long KeptCount() { return Recycled().Count(); }

}  // namespace memory_blocks
