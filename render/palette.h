// The flame colours and the blend weights, indexed by the flame field value.
#pragma once

#include <cstdint>

#include "render/fire_params.h"

namespace lmx {

struct FlamePalette {
  BgrColor entries[256];
};

struct OpacityTable {
  uint8_t entries[256];
};

void BuildFlamePalette(const BgrColor& inside, const BgrColor& middle, const BgrColor& outside,
                       FlamePalette* palette);
void BuildOpacityTable(int32_t opacity, OpacityTable* table);

}  // namespace lmx
