// Pictures as the hosts hold them: packed rows in the effect's byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/image_buffer.h"

namespace lmx::host {

// 8 bits grey/coverage, 24 bits blue, green, red, 32 bits blue, green, red, alpha.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int32_t w, int32_t h, int32_t bpp)
      : width(w), height(h), bitsPerPixel(bpp), pixels(static_cast<size_t>(w) * h * (bpp / 8)) {}

  int32_t BytesPerPixel() const { return bitsPerPixel / 8; }
  int32_t Stride() const { return width * BytesPerPixel(); }
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * Stride(); }
  bool Empty() const { return width <= 0 || height <= 0; }
  // A descriptor over the pixels; valid while the picture is neither resized nor destroyed.
  ImageBuffer Buffer() {
    return ImageBuffer{0, bitsPerPixel, width, height, Stride(), pixels.data()};
  }
};

// The picture at another depth: grey spreads over the three colours, colour to grey is the
// integer luma (2*R + 5*G + B) / 8, a missing alpha is 255, a dropped alpha is discarded.
Picture ConvertPicture(const Picture& source, int32_t bitsPerPixel);
// The same into `out` at out->bitsPerPixel, keeping its storage when the size is already
// right: a host that converts every frame allocates once.
void ConvertPictureInto(const Picture& source, Picture* out);

// Copies a descriptor's pixels (8, 24 or 32 bits) into a picture; false for other depths or
// an unaddressable descriptor.
bool PictureFromBuffer(const ImageBuffer& buffer, Picture* out);

// A 32-bit picture composed over an opaque colour (24 bits), for files that keep no
// alpha.
Picture FlattenOver(const Picture& rgba, uint8_t blue, uint8_t green, uint8_t red);

}  // namespace lmx::host
