// Animated GIF files: each frame gets its own 256-colour palette (median cut) and is
// LZW-compressed; frames replace the whole canvas and the animation loops forever.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/picture.h"

namespace lmx::host {

// A frame reduced to at most 256 colours: palette entries red, green, blue.
struct IndexedFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> indices;
};

// Median cut over a 5-bit-per-channel histogram of a 24-bit picture, then each pixel is
// mapped to the nearest palette colour. Pictures of at most 256 colours keep them exactly.
IndexedFrame QuantizeFrame(const Picture& frame);

// GIF's variable-width LZW code stream, with the minimum code size byte and the data split
// into sub-blocks, ending with the block terminator.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minimumCodeSize);

class GifStreamWriter {
 public:
  // delayCentiseconds is the time each frame is shown.
  bool Begin(FILE* stream, int32_t width, int32_t height, uint16_t delayCentiseconds);
  // A 24-bit picture (other depths are converted) of the canvas size.
  bool AddFrame(const Picture& frame);
  bool Finish();

 private:
  FILE* stream_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint16_t delay_ = 4;
  uint32_t frames_ = 0;
};

}  // namespace lmx::host
