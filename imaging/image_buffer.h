// The image descriptor and pixel rectangle that every image routine works on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

namespace lmx {

// Pixels are blue, green, red[, alpha]. Row 0 is the first row in memory; a negative
// stride is a bottom-up image. Layout crosses the host boundary unchanged.
struct ImageBuffer {
  int32_t format;  // the host's word, copied along, never interpreted
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;
  int32_t stride;
  uint8_t* bits;
};
static_assert(offsetof(ImageBuffer, bits) == 24 && sizeof(ImageBuffer) == 32,
              "host images are handed over in this layout");

// Right and bottom are exclusive (a Win32 RECT).
struct PixelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(PixelRect) == 16);

inline int32_t BytesPerPixel(const ImageBuffer& image) { return image.bitsPerPixel / 8; }

inline uint8_t* RowAt(const ImageBuffer& image, int32_t y) {
  return image.bits + static_cast<ptrdiff_t>(y) * image.stride;
}

inline uint8_t* PixelAt(const ImageBuffer& image, int32_t x, int32_t y) {
  return RowAt(image, y) + static_cast<ptrdiff_t>(x) * BytesPerPixel(image);
}

// Offset of the plane byte inside a pixel: the value of an 8-bit image, the alpha of a
// 32-bit one.
inline int32_t PlaneOffset(const ImageBuffer& image) { return image.bitsPerPixel == 32 ? 3 : 0; }

// Extents of any rectangle, saturated: the difference of two int32 can exceed int32.
inline int32_t SpanLength(int32_t from, int32_t to) {
  int64_t span = static_cast<int64_t>(to) - from;
  return span <= 0 ? 0 : span > INT32_MAX ? INT32_MAX : static_cast<int32_t>(span);
}
inline int32_t RectWidth(const PixelRect& r) { return SpanLength(r.left, r.right); }
inline int32_t RectHeight(const PixelRect& r) { return SpanLength(r.top, r.bottom); }
inline bool RectIsEmpty(const PixelRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// A descriptor that can be addressed safely: non-negative size, bits for a non-empty image
// and rows wide enough for their pixels. Depth is not checked here.
inline bool IsAddressable(const ImageBuffer& image) {
  if (image.width < 0 || image.height < 0 || image.bitsPerPixel < 0) return false;
  if (image.width == 0 || image.height == 0) return true;
  if (image.bits == nullptr) return false;
  int64_t rowBytes = static_cast<int64_t>(image.width) * ((image.bitsPerPixel + 7) / 8);
  int64_t stride = image.stride < 0 ? -static_cast<int64_t>(image.stride) : image.stride;
  return stride >= rowBytes;
}

// A working plane: 8 bits per pixel, stride equal to the width.
inline ImageBuffer MakePlaneDescriptor(int32_t format, int32_t width, int32_t height,
                                       uint8_t* bits) {
  return ImageBuffer{format, 8, width, height, width, bits};
}

}  // namespace lmx
