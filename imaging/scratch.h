// Owners for memory from the allocator seam: whoever allocates frees, on every way out.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/memory.h"

namespace lmx {

// A block from the ordinary heap.
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(SIZE_T bytes) : data_(static_cast<uint8_t*>(HeapAllocate(bytes))) {}
  HeapBlock(HeapBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~HeapBlock() { HeapRelease(data_); }

  uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }

 private:
  uint8_t* data_ = nullptr;
};

// A zero-filled block from the global-memory allocator.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  explicit GlobalBlock(SIZE_T bytes) : data_(static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes))) {}
  GlobalBlock(GlobalBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~GlobalBlock() {
    if (data_) GlobalFree(data_);
  }

  uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }

 private:
  uint8_t* data_ = nullptr;
};

}  // namespace lmx
