#include "render/frame_position.h"

#include <cstdlib>
#include <limits>

namespace lmx {

namespace {
int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
}  // namespace

// A frame count of 0 is taken as the clip's first frame.
int32_t FlickerPhase(int32_t frameIndex, int32_t frameCount) {
  if (frameCount == 0) return 0;
  int64_t q = static_cast<int64_t>(frameIndex) * 200 / frameCount - 100;
  return Saturate(100 - (q < 0 ? -q : q));
}

int32_t WavePhase(int32_t frameIndex, int32_t frameCount) {
  if (frameCount == 0) return -90;
  return Saturate(static_cast<int64_t>(frameIndex) * 360 / frameCount - 90);
}

}  // namespace lmx
