// Filters on the plane of an image: mean, minimum and level stretch.
#pragma once

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx {

// Mean over a (2r+1)^2 window, pixels outside the image counting as 0, divisor always
// (2r+1)^2. Report sites 1/451, 1/457, 1/469.
HRESULT BoxBlurMask(const ImageBuffer* source, const ImageBuffer* destination, int32_t radius,
                    ProgressMeter* meter);

// Minimum over a size x size window, pixels outside the image left out. Report sites
// 1/1094 (8 bits), 1/1152 (32 bits).
HRESULT ErodeMask(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                  ProgressMeter* meter);

// Stretches the levels found under `mask` towards 0..255 along an S curve; clears the image
// where the mask is 0. Always S_OK.
HRESULT StretchMaskLevels(const ImageBuffer* image, const ImageBuffer* mask, int32_t amount,
                          ProgressMeter* meter);

}  // namespace lmx
