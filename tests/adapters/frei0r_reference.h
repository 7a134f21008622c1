// What the frei0r filter must give for a frame: the same effect driven by the reference host
// on the same picture, in frei0r's byte order (red, green, blue, alpha).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx::frei0r_test {

struct Reference {
  bool alphaShape;                  // the title is the frame's alpha, else its brightness
  std::vector<std::string> params;  // NAME=VALUE as the lmxfire command takes them
  int32_t frame;
  int32_t frameCount;
};

// `rgba` holds width x height pixels; the result the same. Test failures are added on the way.
std::vector<uint8_t> ReferenceBurn(const uint8_t* rgba, int32_t width, int32_t height,
                                   const Reference& reference);

// The frame of a clip at rate num/den that a cycle of `frameCount` frames lasting
// `cycleSeconds` shows, in exact integer arithmetic.
int32_t CycleFrameOf(int64_t frame, int64_t rateNum, int64_t rateDen, int64_t cycleSeconds,
                     int64_t frameCount);

}  // namespace lmx::frei0r_test
