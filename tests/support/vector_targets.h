// What the vector-row tests share: forcing one dispatch target at a time, and the plane
// shapes every fast row is checked on.
#pragma once

#include <hwy/targets.h>

#include <cstdint>
#include <vector>

#include "imaging/parallel.h"

namespace lmx::testing {

// Restores the real dispatch and thread count when a test ends, passed or not.
class ForcedTarget {
 public:
  explicit ForcedTarget(int64_t target) { hwy::SetSupportedTargetsForTest(target); }
  ~ForcedTarget() {
    hwy::SetSupportedTargetsForTest(0);
    SetThreadCount(0);
  }
};

// Widths below one vector and around the lane counts, single rows and columns, padded and
// bottom-up pitches, and one frame-like plane.
struct Shape {
  int32_t bits, width, height, spare;
  bool bottomUp;
};
inline constexpr Shape kShapes[] = {
    {8, 1, 1, 0, false},    {8, 3, 7, 1, false},    {8, 7, 3, 0, false},   {8, 15, 9, 3, false},
    {8, 16, 16, 0, false},  {8, 17, 40, 5, true},   {8, 33, 35, 0, false}, {8, 65, 33, 7, false},
    {8, 160, 90, 0, false}, {32, 19, 37, 2, false}, {32, 40, 6, 0, true},
};

inline std::vector<int64_t> Targets() { return hwy::SupportedAndGeneratedTargets(); }

}  // namespace lmx::testing
