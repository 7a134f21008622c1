// Helpers over the image descriptor and pixel rectangle that every image routine works on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/image_buffer.h"

namespace lmx {

inline int32_t BytesPerPixel(const ImageBuffer& image) { return image.bitsPerPixel / 8; }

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

// A working plane: 8 bits per pixel, stride equal to the width.
inline ImageBuffer MakePlaneDescriptor(int32_t format, int32_t width, int32_t height,
                                       uint8_t* bits) {
  return ImageBuffer{format, 8, width, height, width, bits};
}

}  // namespace lmx
