// Images for the computation's tests: owned pixels behind an ImageBuffer, with optional spare
// bytes at row ends and bottom-up layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/image_buffer.h"

namespace lmx::testing {

constexpr uint8_t kSpare = 0xA5;  // what spare row bytes hold; no routine may change it

class TestImage {
 public:
  TestImage() = default;
  // `spare` bytes after each row; `bottomUp` gives a negative stride. The pixels start at 0.
  TestImage(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t spare = 0,
            bool bottomUp = false)
      : rowBytes_(static_cast<size_t>(width) * (bitsPerPixel / 8)),
        pitch_(rowBytes_ + spare),
        storage_(pitch_ * static_cast<size_t>(height), kSpare) {
    buffer_.format = 0x1234;
    buffer_.bitsPerPixel = bitsPerPixel;
    buffer_.width = width;
    buffer_.height = height;
    if (bottomUp && height > 0) {
      buffer_.stride = -static_cast<int32_t>(pitch_);
      buffer_.bits = storage_.data() + pitch_ * (height - 1);
    } else {
      buffer_.stride = static_cast<int32_t>(pitch_);
      buffer_.bits = storage_.data();
    }
    for (int32_t y = 0; y < height; ++y) std::memset(Row(y), 0, rowBytes_);
  }
  // A starting value goes through Fill, so it cannot be taken for the row order.
  TestImage(int32_t, int32_t, int32_t, int32_t, int) = delete;
  TestImage(const TestImage& other) { *this = other; }
  TestImage& operator=(const TestImage& other) {
    rowBytes_ = other.rowBytes_;
    pitch_ = other.pitch_;
    storage_ = other.storage_;
    buffer_ = other.buffer_;
    buffer_.bits = storage_.data() + (other.buffer_.bits - other.storage_.data());
    return *this;
  }

  const ImageBuffer* get() const { return &buffer_; }
  ImageBuffer& buffer() { return buffer_; }
  const ImageBuffer& buffer() const { return buffer_; }
  int32_t width() const { return buffer_.width; }
  int32_t height() const { return buffer_.height; }
  int32_t bytes() const { return buffer_.bitsPerPixel / 8; }

  uint8_t* Row(int32_t y) { return RowAt(buffer_, y); }
  const uint8_t* Row(int32_t y) const { return RowAt(buffer_, y); }
  uint8_t* At(int32_t x, int32_t y) { return PixelAt(buffer_, x, y); }
  const uint8_t* At(int32_t x, int32_t y) const { return PixelAt(buffer_, x, y); }
  // The plane value: the byte of an 8-bit image, the alpha of a 32-bit one.
  uint8_t& Plane(int32_t x, int32_t y) { return At(x, y)[PlaneOffset(buffer_)]; }
  uint8_t Plane(int32_t x, int32_t y) const { return At(x, y)[PlaneOffset(buffer_)]; }

  // Every byte behind the image, spare bytes included, in memory order.
  std::vector<uint8_t>& Memory() { return storage_; }
  const std::vector<uint8_t>& Memory() const { return storage_; }

  void Fill(uint8_t value) {
    for (int32_t y = 0; y < height(); ++y) std::memset(Row(y), value, rowBytes_);
  }
  void FillRandom(std::mt19937& random) {
    for (int32_t y = 0; y < height(); ++y) {
      for (size_t i = 0; i < rowBytes_; ++i) Row(y)[i] = static_cast<uint8_t>(random());
    }
  }
  // Values drawn mostly from a few levels, so that minima and thresholds have work to do.
  void FillBlobs(std::mt19937& random) {
    for (int32_t y = 0; y < height(); ++y) {
      for (size_t i = 0; i < rowBytes_; ++i) {
        uint32_t r = random();
        Row(y)[i] = (r & 7) == 0 ? static_cast<uint8_t>(r >> 8) : ((r & 8) ? 255 : 0);
      }
    }
  }
  bool SpareIntact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
      if (i % pitch_ >= rowBytes_ && storage_[i] != kSpare) return false;
    }
    return true;
  }
  std::vector<uint8_t> PlaneValues() const {
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < height(); ++y)
      for (int32_t x = 0; x < width(); ++x) values.push_back(Plane(x, y));
    return values;
  }
  // Every byte of every pixel, row by row.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < height(); ++y) values.insert(values.end(), Row(y), Row(y) + rowBytes_);
    return values;
  }

 private:
  size_t rowBytes_ = 0;
  size_t pitch_ = 0;
  std::vector<uint8_t> storage_;
  ImageBuffer buffer_{};
};

// An 8-bit plane without spare bytes, every value `fill`.
class TestPlane : public TestImage {
 public:
  TestPlane(int32_t width, int32_t height, uint8_t fill = 0) : TestImage(8, width, height) {
    Fill(fill);
  }
};

}  // namespace lmx::testing
