// The module-wide frame position, set by the render entry points, read by the pipelines.
#pragma once

#include <cstdint>

namespace lmx {

extern int32_t burnFrameIndex;
extern int32_t burnFrameCount;

// 100 - |index * 200 / count - 100|, formed in 64 bits and saturated; 0 for a count of 0.
int32_t FlickerPhase(int32_t frameIndex, int32_t frameCount);
// index * 360 / count - 90, formed in 64 bits and saturated; -90 for a count of 0.
int32_t WavePhase(int32_t frameIndex, int32_t frameCount);

}  // namespace lmx
