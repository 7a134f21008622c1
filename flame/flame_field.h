// Flame tongues grown out of a shape in the wind direction.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx {

// Report sites 6/112, 6/116 (columns), 6/574, 6/583 (oblique sweep).
HRESULT GenerateFlameField(const ImageBuffer* source, const ImageBuffer* destination,
                           int32_t direction, int32_t reach, int32_t flickerPhase,
                           ProgressMeter* meter);

// Pixels of the rasterised line from (x0, y0) to (x1, y1), both ends included; with a buffer
// also stores them as (column, row) pairs.
int32_t TraceLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* points);

}  // namespace lmx
