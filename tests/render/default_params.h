// The parameters the render tests start from: those a new key frame gets.
#pragma once

#include <cstdint>

#include "render/fire_params.h"

namespace lmx::testing {

inline BgrColor Rgb(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb >> 16)};
}

struct DefaultParams {
  FireGlobalParams global{1, 2, 0};
  FireKeyParams key{50, 90, Rgb(0xFFFF00), Rgb(0xFFB400), Rgb(0xFF6400), {0, 0, 0}, 1, 17, 60, 50};
  FireParamRefs refs() { return {&global, &key}; }
};

}  // namespace lmx::testing
