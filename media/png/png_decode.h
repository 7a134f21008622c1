// A PNG decoder of our own over zlib, for builds without libpng (the Windows build reads
// pictures with it). Every colour type and bit depth, plain or interlaced; palette pictures
// and transparency keys are expanded the way the libpng reader of the host expands them, so
// both readers give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lmx::host {

struct DecodedPng {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 grey, 3 RGB, 4 RGBA (grey with alpha becomes RGBA)
  std::vector<uint8_t> pixels;  // rows of width * channels bytes in file order, red first
};

// False with a one-line reason for anything that is not a complete, valid PNG within
// 16384 pixels a side.
bool DecodePng(const uint8_t* data, size_t size, DecodedPng* out, std::string* error);

}  // namespace lmx::host
