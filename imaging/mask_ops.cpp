/*
 * Changes one plane byte per pixel in place, the value of an 8-bit mask or the alpha of a 32-bit
 * image, leaving colour bytes alone. The public functions check their descriptors first, then
 * choose a template instance by depth, so that the pixel step is a constant in the inner loops,
 * and hand the rows to ParallelRows. Combining, thresholding and remapping return an HRESULT and
 * report a step to the meter on success. The two brightness functions return nothing, leave the
 * mask untouched on unsuitable input, and clip their rectangle to the images before they walk it.
 */
#include "imaging/mask_ops.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/mask_ops_internal.h"
#include "imaging/parallel.h"

namespace lmx {

namespace {

// Has to pass before PlaneRow is used: PlaneOffset gives 0 for every depth but 32, so a 24-bit
// image would have its first colour byte taken for a plane.
bool HasPlane(const ImageBuffer& image) {
  return image.bitsPerPixel == 8 || image.bitsPerPixel == 32;
}

// Points at the plane byte of pixel 0; callers step from there by the pixel size, 1 or 4 bytes.
inline uint8_t* PlaneRow(const ImageBuffer& image, int32_t y) {
  return RowAt(image, y) + PlaneOffset(image);
}

// ---- CombineMasks ----

struct Add {
  // The operands arrive as int, so the sum cannot wrap before the clamp: 200 + 100 = 300 gives
  // 255.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(std::min(s + d, 255)); }
};
struct Subtract {
  // The destination is taken from the source, not the other way round: s = 50, d = 80 gives -30,
  // clamped to 0.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(std::max(s - d, 0)); }
};
struct Difference {
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(std::abs(s - d)); }
};
struct Multiply {
  // Division truncates: 128 * 128 / 255 gives 64. A 255 on either side leaves the other value as
  // it is.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(d * s / 255); }
};
struct MultiplyInverse {
  // A source of 0 keeps the destination and 255 clears it.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>((255 - s) * d / 255); }
};
struct Lighter {
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(std::max(s, d)); }
};
struct Darker {
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(std::min(s, d)); }
};
struct And {
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(s & d); }
};
struct Or {
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(s | d); }
};
struct CutEmpty {
  // Just an exact 0 in the source clears the destination; a source of 1 keeps it whole.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(s == 0 ? 0 : d); }
};
struct CutFull {
  // The counterpart at the top end: 255 clears, while 254 still keeps the destination whole.
  static uint8_t Apply(int s, int d) { return static_cast<uint8_t>(s == 255 ? 0 : d); }
};

// One tight loop per mode and depth; the area is the source's.
template <int B, typename Op>
void CombinePlanes(const ImageBuffer& source, const ImageBuffer& destination) {
  // Locals: a byte store may alias the descriptor, which would keep the loop scalar.
  const int32_t width = source.width;
  const int32_t height = source.height;
  // The body writes only destination rows y0 up to but not including y1, so ranges that do not
  // overlap need no lock.
  ParallelRows(height, [&](int64_t y0, int64_t y1) {
    const int32_t w = width;  // a local: byte stores cannot alias it
    for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
      const uint8_t* s = PlaneRow(source, y);
      uint8_t* d = PlaneRow(destination, y);
      for (int32_t x = 0; x < w; ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * B;
        // Both bytes are read before the store, so an image can be combined with itself.
        d[at] = Op::Apply(s[at], d[at]);
      }
    }
  });
}

template <int B>
void CombineByMode(const ImageBuffer& source, const ImageBuffer& destination, int32_t mode) {
  // The mode is resolved here, once per call, which keeps the switch out of the pixel loop.
  switch (mode) {
    case kCombineAdd:
      return CombinePlanes<B, Add>(source, destination);
    case kCombineSubtract:
      return CombinePlanes<B, Subtract>(source, destination);
    case kCombineDifference:
      return CombinePlanes<B, Difference>(source, destination);
    case kCombineMultiply:
      return CombinePlanes<B, Multiply>(source, destination);
    case kCombineMultiplyInverse:
      return CombinePlanes<B, MultiplyInverse>(source, destination);
    case kCombineLighter:
      return CombinePlanes<B, Lighter>(source, destination);
    case kCombineDarker:
      return CombinePlanes<B, Darker>(source, destination);
    case kCombineAnd:
      return CombinePlanes<B, And>(source, destination);
    case kCombineOr:
      return CombinePlanes<B, Or>(source, destination);
    case kCombineCutEmpty:
      return CombinePlanes<B, CutEmpty>(source, destination);
    case kCombineCutFull:
      return CombinePlanes<B, CutFull>(source, destination);
    default:
      return;  // unknown modes leave the destination as it is
  }
}

// ---- In-place plane maps ----

// With `vectors`, `row` maps the contiguous rows of 8-bit planes instead.
template <int B, typename Map, typename Row>
void MapPlane(const ImageBuffer& image, Map map, Row row, bool vectors) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  ParallelRows(height, [&](int64_t y0, int64_t y1) {
    const int32_t w = width;  // locals: byte stores cannot alias them
    const Map f = map;
    for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
      uint8_t* v = PlaneRow(image, y);
      // Vector rows need plane bytes that lie side by side, which holds for B == 1 alone. They get
      // the width, not the stride, so padding after a row stays untouched.
      if (B == 1 && vectors) {
        row(v, w);
        continue;
      }
      for (int32_t x = 0; x < w; ++x) {
        uint8_t& value = v[static_cast<ptrdiff_t>(x) * B];
        value = f(value);
      }
    }
  });
}

HRESULT CheckPlane(const ImageBuffer* image) {
  if (!image) return E_POINTER;
  if (!HasPlane(*image)) return E_FAIL;
  if (!IsAddressable(*image)) return E_INVALIDARG;
  return S_OK;
}

// ---- Brightness scaling ----

// The part of the rectangle that every image it walks can address: row i of the rectangle
// (image row top + i) against mask row i, and likewise for columns. Rectangle pixels outside
// an image are skipped and keep their mask value.
struct MaskArea {
  int64_t firstRow, endRow, firstColumn, endColumn;  // in rectangle coordinates
  // Clipping can push an end below its start, so this has to be asked before the extents are
  // narrowed to a pixel count.
  bool empty() const { return endRow <= firstRow || endColumn <= firstColumn; }
};

// The extents are taken in 64 bits because the difference of two int32 can overflow. An inverted
// rectangle gives a negative end, which empty() catches.
MaskArea ClipToMask(const PixelRect& rect, const ImageBuffer& mask) {
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  return MaskArea{0, std::min<int64_t>(height, mask.height), 0,
                  std::min<int64_t>(width, mask.width)};
}

// Narrows the area further, so it can be applied for one image after another. With left = -10,
// right = 50 and an image 100 wide, columns 0 to 60 become 10 to 60, and column 10 falls on image
// column 0. The 64-bit copies keep the negation of the lowest int32 from overflowing.
void ClipToImage(const PixelRect& rect, const ImageBuffer& image, MaskArea* area) {
  const int64_t top = rect.top;
  const int64_t left = rect.left;
  area->firstRow = std::max(area->firstRow, -top);
  area->endRow = std::min(area->endRow, image.height - top);
  area->firstColumn = std::max(area->firstColumn, -left);
  area->endColumn = std::min(area->endColumn, image.width - left);
}

bool IsMaskDepth(const ImageBuffer& mask) { return HasPlane(mask) && IsAddressable(mask); }

template <int IB, int MB>
void ScaleByBrightness(const ImageBuffer& image, const ImageBuffer& mask, const PixelRect& rect,
                       const MaskArea& area) {
  // Inside the area every coordinate fits the images it addresses.
  const int32_t x0 = static_cast<int32_t>(rect.left + area.firstColumn);
  const int32_t count = static_cast<int32_t>(area.endColumn - area.firstColumn);
  // ParallelRows counts from 0, so firstRow is added back to get rectangle rows.
  ParallelRows(area.endRow - area.firstRow, [&](int64_t r0, int64_t r1) {
    const int32_t n = count;  // a local: byte stores cannot alias it
    for (int64_t i = area.firstRow + r0; i < area.firstRow + r1; ++i) {
      const uint8_t* p = PixelAt(image, x0, static_cast<int32_t>(rect.top + i));
      uint8_t* m = PlaneRow(mask, static_cast<int32_t>(i)) + area.firstColumn * MB;
      for (int32_t j = 0; j < n; ++j, p += IB, m += MB) {
        // 765 is 3 * 255, the sum of a white pixel, which therefore keeps the mask value; black
        // clears it. A mask of 200 under a sum of 383 gives 76600 / 765 = 100. A zero would stay
        // zero, so it is skipped.
        if (*m) *m = static_cast<uint8_t>(*m * (p[0] + p[1] + p[2]) / 765);
      }
    }
  });
}

template <int MB>
void ScaleByBlendedBrightness(const ImageBuffer& top, const ImageBuffer& bottom,
                              const ImageBuffer& mask, const PixelRect& rect,
                              const MaskArea& area) {
  const int32_t x0 = static_cast<int32_t>(rect.left + area.firstColumn);
  const int32_t count = static_cast<int32_t>(area.endColumn - area.firstColumn);
  ParallelRows(area.endRow - area.firstRow, [&](int64_t r0, int64_t r1) {
    const int32_t n = count;  // a local: byte stores cannot alias it
    for (int64_t i = area.firstRow + r0; i < area.firstRow + r1; ++i) {
      const int32_t y = static_cast<int32_t>(rect.top + i);
      const uint8_t* t = PixelAt(top, x0, y);
      const uint8_t* u = PixelAt(bottom, x0, y);
      uint8_t* m = PlaneRow(mask, static_cast<int32_t>(i)) + area.firstColumn * MB;
      for (int32_t j = 0; j < n; ++j, t += 4, u += 3, m += MB) {
        if (*m) {
          // The blend and the mask scaling share one division by 195075 = 255 * 765, so rounding
          // happens once. With a = 128, topSum = 765, bottomSum = 0 and a mask of 200, 97920 * 200
          // / 195075 gives 100. The largest product, 195075 * 255, still fits an int.
          const int a = t[3];
          const int topSum = t[0] + t[1] + t[2];
          const int bottomSum = u[0] + u[1] + u[2];
          *m = static_cast<uint8_t>((bottomSum * (255 - a) + topSum * a) * *m / 195075);
        }
      }
    }
  });
}

}  // namespace

// The destination may be larger than the source; just its top left part of the source's size
// changes. An unknown mode changes nothing, yet still reports the step and returns S_OK.
HRESULT CombineMasks(const ImageBuffer* source, const ImageBuffer* destination, int32_t mode,
                     ProgressMeter* meter) {
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  // The depths must match because one pixel step serves both images.
  if (!HasPlane(s) || !HasPlane(d) || s.bitsPerPixel != d.bitsPerPixel) return E_FAIL;
  if (d.width < s.width || d.height < s.height) return E_FAIL;
  if (!IsAddressable(s) || !IsAddressable(d)) return E_INVALIDARG;
  if (s.bitsPerPixel == 8) {
    CombineByMode<1>(s, d, mode);
  } else {
    CombineByMode<4>(s, d, mode);
  }
  ReportStepDone(meter);
  return S_OK;
}

namespace {

// Values below the level are kept, not cleared: with level 100, 99 stays and 100 becomes 255. A
// level of 0 or less raises every plane byte, one above 255 none.
HRESULT Threshold(const ImageBuffer* image, int32_t level, bool vectors, ProgressMeter* meter) {
  HRESULT hr = CheckPlane(image);
  if (FAILED(hr)) return hr;
  auto raise = [level](uint8_t v) { return static_cast<uint8_t>(v >= level ? 255 : v); };
  auto row = [level](uint8_t* v, int32_t w) { detail::ThresholdRowFast(v, w, level); };
  if (image->bitsPerPixel == 8) {
    MapPlane<1>(*image, raise, row, vectors);
  } else {
    MapPlane<4>(*image, raise, row, false);
  }
  ReportStepDone(meter);
  return S_OK;
}

// The table is read through the caller's pointer while rows are being written, so it must not
// overlap the image. Any byte value can be an index, hence all 256 entries are needed.
HRESULT Remap(const ImageBuffer* image, const uint8_t table[256], bool vectors,
              ProgressMeter* meter) {
  if (!table) return E_POINTER;
  HRESULT hr = CheckPlane(image);
  if (FAILED(hr)) return hr;
  auto look = [table](uint8_t v) { return table[v]; };
  auto row = [table](uint8_t* v, int32_t w) { detail::RemapRowFast(v, w, table); };
  if (image->bitsPerPixel == 8) {
    MapPlane<1>(*image, look, row, vectors);
  } else {
    // Alpha bytes lie four apart, so this depth takes the per-pixel path whatever the caller asked
    // for.
    MapPlane<4>(*image, look, row, false);
  }
  ReportStepDone(meter);
  return S_OK;
}

}  // namespace

HRESULT ThresholdMask(const ImageBuffer* image, int32_t level, ProgressMeter* meter) {
  return Threshold(image, level, true, meter);
}

HRESULT RemapMask(const ImageBuffer* image, const uint8_t table[256], ProgressMeter* meter) {
  return Remap(image, table, true, meter);
}

// Takes the same checks and the same lambda as ThresholdMask, so on 8-bit planes the two differ
// only in the row kernel.
HRESULT detail::ThresholdMaskScalar(const ImageBuffer* image, int32_t level, ProgressMeter* meter) {
  return Threshold(image, level, false, meter);
}

HRESULT detail::RemapMaskScalar(const ImageBuffer* image, const uint8_t table[256],
                                ProgressMeter* meter) {
  return Remap(image, table, false, meter);
}

void ScaleMaskByBrightness(const ImageBuffer* image, const ImageBuffer* mask,
                           const PixelRect* rect) {
  if (!image || !mask || !rect) return;
  // Brightness is the sum of three colour bytes, which an 8-bit image does not have.
  if (image->bitsPerPixel != 24 && image->bitsPerPixel != 32) return;
  if (!IsAddressable(*image) || !IsMaskDepth(*mask)) return;
  MaskArea area = ClipToMask(*rect, *mask);
  ClipToImage(*rect, *image, &area);
  // Past this point the area lies inside both images, which the narrowing casts in the row loops
  // rely on.
  if (area.empty()) return;
  const bool wide = image->bitsPerPixel == 32;
  if (mask->bitsPerPixel == 8) {
    wide ? ScaleByBrightness<4, 1>(*image, *mask, *rect, area)
         : ScaleByBrightness<3, 1>(*image, *mask, *rect, area);
  } else {
    wide ? ScaleByBrightness<4, 4>(*image, *mask, *rect, area)
         : ScaleByBrightness<3, 4>(*image, *mask, *rect, area);
  }
}

void ScaleMaskByBlendedBrightness(const ImageBuffer* top, const ImageBuffer* bottom,
                                  const ImageBuffer* mask, const PixelRect* rect) {
  if (!top || !bottom || !mask || !rect) return;
  // The depths are fixed because the loop steps 4 and 3 bytes and reads the top's fourth byte as
  // alpha.
  if (top->bitsPerPixel != 32 || bottom->bitsPerPixel != 24) return;
  if (!IsAddressable(*top) || !IsAddressable(*bottom) || !IsMaskDepth(*mask)) return;
  MaskArea area = ClipToMask(*rect, *mask);
  ClipToImage(*rect, *top, &area);
  // Both clips shrink the same area, so a mask pixel changes only where top and bottom both cover
  // it.
  ClipToImage(*rect, *bottom, &area);
  if (area.empty()) return;
  if (mask->bitsPerPixel == 8) {
    ScaleByBlendedBrightness<1>(*top, *bottom, *mask, *rect, area);
  } else {
    ScaleByBlendedBrightness<4>(*top, *bottom, *mask, *rect, area);
  }
}

}  // namespace lmx
