// Animated GIF files: each frame gets its own 256-colour palette (median cut) and is
// LZW-compressed; frames replace the whole canvas and the animation loops forever.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "media/gif/colour_quantizer.h"
#include "media/picture.h"

namespace lmx::host {

// GIF's variable-width LZW code stream, with the minimum code size byte and the data split
// into sub-blocks, ending with the block terminator.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minimumCodeSize);

// One frame as the file stores it: graphic control (delay 0, set by the writer), image
// descriptor, local palette and the compressed indices. The work of a frame that can be done
// anywhere; the writer only puts frames in sequence.
std::vector<uint8_t> EncodeGifFrame(const Picture& picture, bool keepAlpha);

// GIF counts delays in whole centiseconds. The delay of each frame of a clip at
// numerator / denominator frames per second, so that the first n frames always end at
// 100 n denominator / numerator centiseconds, rounded: 24 fps shows 4, 4, 4, 5, 4, 4, ...
uint16_t GifFrameDelay(int64_t frame, int64_t numerator, int64_t denominator);

class GifStreamWriter {
 public:
  // delayCentiseconds is the time each frame is shown.
  bool Begin(FILE* stream, int32_t width, int32_t height, uint16_t delayCentiseconds);
  // A 24-bit picture (other depths are converted) of the canvas size.
  bool AddFrame(const Picture& frame);
  // A frame from EncodeGifFrame of the canvas size, shown for delayCentiseconds.
  bool AddEncodedFrame(std::vector<uint8_t> frame, uint16_t delayCentiseconds);
  bool Finish();

 private:
  FILE* stream_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint16_t delay_ = 4;
  uint32_t frames_ = 0;
};

}  // namespace lmx::host
