// Row kernels of the mask operations, shared with their tests.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx::detail {

// `count` contiguous plane bytes in place, on the best vector target of the machine:
// v >= level ? 255 : v, and table[v] (table of 256 entries).
void ThresholdRowFast(uint8_t* row, int32_t count, int32_t level);
void RemapRowFast(uint8_t* row, int32_t count, const uint8_t* table);

// ThresholdMask and RemapMask with the per-pixel rows only: the references of the vector rows.
HRESULT ThresholdMaskScalar(const ImageBuffer* image, int32_t level, ProgressMeter* meter);
HRESULT RemapMaskScalar(const ImageBuffer* image, const uint8_t table[256], ProgressMeter* meter);

}  // namespace lmx::detail
