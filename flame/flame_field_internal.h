// The flame field generator's plain twin, for tests that hold the fast sweeps against it.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx::flame_detail {

// The same field line by line on the calling thread, without the fast sweeps' shortcuts: the
// same bytes, the same draws, the same reports.
HRESULT GenerateFlameFieldPlain(const ImageBuffer* source, const ImageBuffer* destination,
                                int32_t direction, int32_t reach, int32_t flickerPhase,
                                ProgressMeter* meter);

}  // namespace lmx::flame_detail
