// Reads a fuzzer's bytes as a stream of values; past the end everything reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lmx::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }

  void Bytes(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }

  // The remaining bytes, repeated cyclically (all zero when none are left).
  void Fill(uint8_t* out, size_t n) {
    size_t left = size_ - pos_;
    for (size_t i = 0; i < n; ++i) out[i] = left ? data_[pos_ + i % left] : 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace lmx::fuzz
