// A picture reduced to a palette of at most 256 colours, for formats that store indices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "media/picture.h"

namespace lmx::host {

// A frame reduced to at most 256 colours: palette entries red, green, blue.
struct IndexedFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> indices;
  int transparent = -1;  // the palette index of transparent pixels, or -1
};

// Median cut over a 5-bit-per-channel histogram of a 24-bit picture, then each pixel is
// mapped to the nearest palette colour. Pictures of at most 256 colours keep them exactly.
// With keepAlpha, pixels of a 32-bit picture whose alpha is below 128 take a transparent
// index of their own and the colours of the others share the remaining 255 entries.
IndexedFrame QuantizeFrame(const Picture& frame, bool keepAlpha = false);

}  // namespace lmx::host
