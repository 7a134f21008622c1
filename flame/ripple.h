// Travelling-wave displacement of the flame field.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx {

// Report site 5/54. waveLength below 1 gives E_INVALIDARG.
HRESULT ApplyRipple(const ImageBuffer* source, const ImageBuffer* destination, int32_t waveLength,
                    int32_t amplitude, int32_t rippleScale, int32_t rippleEnabled,
                    int32_t wavePhase, int32_t warpMode, ProgressMeter* meter);

// Takes one source pixel per output pixel. The cached form in ripple_simd.cpp rounds each shift
// half away from zero, so 2.5 moves by 3 and -2.5 by -3, then clamps to the edges.
HRESULT RippleWarpNearest8(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                           int32_t N, const float* table, ProgressMeter* meter);
HRESULT RippleWarpNearest32(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                            int32_t N, const float* table, ProgressMeter* meter);
HRESULT RippleWarpSmooth8(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                          int32_t N, const float* table, ProgressMeter* meter);
// In the cached rows a 4-byte pixel has just its byte 3 read and written; the other three
// destination bytes keep their values.
HRESULT RippleWarpSmooth32(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                           int32_t N, const float* table, ProgressMeter* meter);

}  // namespace lmx
