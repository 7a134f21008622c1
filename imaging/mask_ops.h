// Per-pixel operations on masks.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx {

enum MaskCombineMode : int32_t {
  kCombineAdd = 0,
  kCombineSubtract = 1,
  kCombineDifference = 2,
  kCombineMultiply = 3,
  kCombineMultiplyInverse = 4,
  kCombineLighter = 5,
  kCombineDarker = 6,
  kCombineAnd = 7,
  kCombineOr = 8,
  kCombineCutEmpty = 9,
  kCombineCutFull = 10,
};

HRESULT CombineMasks(const ImageBuffer* source, const ImageBuffer* destination, int32_t mode,
                     ProgressMeter* meter);
HRESULT ThresholdMask(const ImageBuffer* image, int32_t level, ProgressMeter* meter);
HRESULT RemapMask(const ImageBuffer* image, const uint8_t table[256], ProgressMeter* meter);

// The mask (as large as rect, from its row 0) scaled by the brightness of `image` over rect.
void ScaleMaskByBrightness(const ImageBuffer* image, const ImageBuffer* mask,
                           const PixelRect* rect);
// The same with `top` (32 bits) laid by its alpha over `bottom` (24 bits).
void ScaleMaskByBlendedBrightness(const ImageBuffer* top, const ImageBuffer* bottom,
                                  const ImageBuffer* mask, const PixelRect* rect);

}  // namespace lmx
