// Where the frame lies in its clip, and the phases of the flames derived from it.
#pragma once

#include <cstdint>

namespace lmx {

// The frame's index and the clip's frame count, as the host reports them; the pipelines are
// handed it, so a run depends on nothing but its arguments.
struct FramePosition {
  int32_t index = 0;
  int32_t count = 0;
};

// 100 - |index * 200 / count - 100|, formed in 64 bits and saturated; 0 for a count of 0.
int32_t FlickerPhase(int32_t frameIndex, int32_t frameCount);
// index * 360 / count - 90, formed in 64 bits and saturated; -90 for a count of 0.
int32_t WavePhase(int32_t frameIndex, int32_t frameCount);

}  // namespace lmx
