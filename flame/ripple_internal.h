// Pieces of the ripple shared with its tests: the wave table and the cached-lookup warps.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx::ripple_detail {

// Fills t[0 .. 3 * waveLength] (entry N repeats entry N - 1).
void FillWaveTable(float* table, int32_t waveLength, int32_t amplitude, int32_t rippleScale,
                   int32_t wavePhase);

// T(s) of the table for a non-negative s.
double WaveLookup(const float* table, int64_t N, double s);

// The warps with T(|u|) and T(|v|) read from per-call caches instead of the table; identical
// results where the phases are exact (see CachedPhasesExact).
bool CachedPhasesExact(int32_t waveLength, int32_t width, int32_t height);
int64_t RowCacheEntries(int32_t width, int32_t height);
int64_t ColumnCacheEntries(int32_t width, int32_t height);
void FillCaches(const float* table, int32_t L, int64_t N, int32_t width, int32_t height,
                double* rowShift, double* columnShift);
void WarpCached(const ImageBuffer* source, const ImageBuffer* destination, bool smooth,
                const double* rowShift, const double* columnShift, ProgressMeter* meter);
// The same warps with the plain per-pixel loops only: the reference of the vector rows.
void WarpCachedScalar(const ImageBuffer* source, const ImageBuffer* destination, bool smooth,
                      const double* rowShift, const double* columnShift, ProgressMeter* meter);

// Rows [y0, y1) of the cached warps on the best vector target of the machine. Without
// `clampShifts` every cached shift lies within the clamp's bounds.
void WarpSmoothCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                              const double* rowShift, const double* columnShift, int32_t pixelBytes,
                              int32_t y0, int32_t y1, bool clampShifts);
void WarpNearestCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                               const double* rowShift, const double* columnShift,
                               int32_t pixelBytes, int32_t y0, int32_t y1, bool clampShifts);

}  // namespace lmx::ripple_detail
