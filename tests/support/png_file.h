// Reading and writing PNG files in tests: pixels as stored (grey, RGB or RGBA), 8 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx::testing {

struct PngImage {
  int width = 0;
  int height = 0;
  int channels = 0;             // 1 grey, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // rows of width * channels bytes, no padding

  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * channels; }
  const uint8_t* Row(int y) const {
    return pixels.data() + static_cast<size_t>(y) * width * channels;
  }
};

// Palette and grey+alpha pictures are expanded to RGB or RGBA; 16-bit channels keep their
// high byte. False when the file cannot be read.
bool ReadPng(const std::string& path, PngImage* image);
bool WritePng(const std::string& path, const PngImage& image);

// The directory of the test data ("tests/data" of the source tree).
std::string TestDataDir();

}  // namespace lmx::testing
