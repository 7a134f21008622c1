#include "imaging/copy.h"

#include <algorithm>
#include <cstring>

#include "imaging/parallel.h"

namespace lmx {

namespace {

bool IsCopyDepth(int32_t bitsPerPixel) {
  return bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

// The half-open span [begin, end) that lies inside [0, limit) and, shifted by `offset`, inside
// [0, otherLimit) too. Computed in 64 bits: rectangles and sizes come from the host.
void ClipSpan(int64_t begin, int64_t end, int64_t limit, int64_t offset, int64_t otherLimit,
              int32_t* clippedBegin, int32_t* clippedEnd) {
  begin = std::max<int64_t>({begin, 0, -offset});
  end = std::min<int64_t>({end, limit, otherLimit - offset});
  *clippedBegin = static_cast<int32_t>(begin);
  *clippedEnd = static_cast<int32_t>(std::max(begin, end));
}

// One row of `count` pixels from a source of depth S to a destination of depth D (bytes).
template <int S, int D>
void ConvertRow(const uint8_t* s, uint8_t* d, int32_t count) {
  if constexpr (S == D) {
    std::memcpy(d, s, static_cast<size_t>(count) * S);
  } else if constexpr (S == 1) {
    for (int32_t x = 0; x < count; ++x, s += 1, d += D) d[0] = d[1] = d[2] = s[0];
  } else if constexpr (D == 1) {
    if constexpr (S == 3) {
      for (int32_t x = 0; x < count; ++x, s += 3)
        d[x] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
    } else {
      for (int32_t x = 0; x < count; ++x, s += 4) d[x] = s[3];
    }
  } else if constexpr (S == 3) {
    for (int32_t x = 0; x < count; ++x, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  } else {
    for (int32_t x = 0; x < count; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

template <int S, int D>
void ConvertRows(const ImageBuffer& source, const ImageBuffer& destination, int32_t x0, int32_t x1,
                 int32_t y0, int32_t y1, int32_t dx, int32_t dy) {
  ParallelRows(y1 - y0, [&](int64_t r0, int64_t r1) {
    for (int32_t y = y0 + static_cast<int32_t>(r0); y < y0 + r1; ++y) {
      ConvertRow<S, D>(PixelAt(source, x0, y), PixelAt(destination, x0 - dx, y - dy), x1 - x0);
    }
  });
}

template <int S>
void ConvertRowsTo(const ImageBuffer& source, const ImageBuffer& destination, int32_t x0,
                   int32_t x1, int32_t y0, int32_t y1, int32_t dx, int32_t dy) {
  switch (destination.bitsPerPixel) {
    case 8:
      return ConvertRows<S, 1>(source, destination, x0, x1, y0, y1, dx, dy);
    case 24:
      return ConvertRows<S, 3>(source, destination, x0, x1, y0, y1, dx, dy);
    case 32:
      return ConvertRows<S, 4>(source, destination, x0, x1, y0, y1, dx, dy);
  }
}

}  // namespace

void CopyRectToBuffer(const ImageBuffer* source, const ImageBuffer* destination,
                      const PixelRect* rect) {
  if (!source || !destination || !rect) return;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  if (!IsCopyDepth(s.bitsPerPixel) || !IsCopyDepth(d.bitsPerPixel)) return;
  if (!IsAddressable(s) || !IsAddressable(d)) return;

  // Source coordinates; the destination pixel is (x - left, y - top). Clipped to both images
  // so that no descriptor or rectangle can lead outside either.
  int32_t x0, x1, y0, y1;
  ClipSpan(rect->left, rect->right, s.width, -static_cast<int64_t>(rect->left), d.width, &x0, &x1);
  ClipSpan(rect->top, rect->bottom, s.height, -static_cast<int64_t>(rect->top), d.height, &y0, &y1);
  if (x1 <= x0 || y1 <= y0) return;

  switch (s.bitsPerPixel) {
    case 8:
      return ConvertRowsTo<1>(s, d, x0, x1, y0, y1, rect->left, rect->top);
    case 24:
      return ConvertRowsTo<3>(s, d, x0, x1, y0, y1, rect->left, rect->top);
    case 32:
      return ConvertRowsTo<4>(s, d, x0, x1, y0, y1, rect->left, rect->top);
  }
}

void CopyBufferToRect(const ImageBuffer* source, const ImageBuffer* destination,
                      const PixelRect* rect) {
  if (!source || !destination || !rect) return;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  if (s.bitsPerPixel != d.bitsPerPixel || !IsCopyDepth(s.bitsPerPixel)) return;
  if (!IsAddressable(s) || !IsAddressable(d)) return;

  // Destination coordinates; the source pixel is (x - left, y - top). A row is the source's
  // width long, whatever the rectangle's width.
  int64_t left = rect->left;
  int64_t top = rect->top;
  int32_t x0, x1, y0, y1;
  ClipSpan(left, left + s.width, d.width, -left, s.width, &x0, &x1);
  ClipSpan(top, rect->bottom, d.height, -top, s.height, &y0, &y1);
  if (x1 <= x0 || y1 <= y0) return;

  size_t bytes = static_cast<size_t>(x1 - x0) * BytesPerPixel(s);
  ParallelRows(y1 - y0, [&](int64_t r0, int64_t r1) {
    for (int32_t y = y0 + static_cast<int32_t>(r0); y < y0 + r1; ++y) {
      std::memcpy(PixelAt(d, x0, y),
                  PixelAt(s, static_cast<int32_t>(x0 - left), static_cast<int32_t>(y - top)),
                  bytes);
    }
  });
}

}  // namespace lmx
