// The effect's parameter records, byte for byte as they sit in the host's blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmx {

// Blue, green, red.
struct BgrColor {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
};

// Clip-wide parameters. 12 bytes inside the host's global block; never changes.
struct FireGlobalParams {
  int32_t seed;
  int32_t softEdge;
  int32_t burnInside;
};
static_assert(sizeof(FireGlobalParams) == 12, "stored in hosts' files as 12 bytes");

// Key-frame parameters. 36 bytes inside the host's key block; never changes.
struct FireKeyParams {
  int32_t strength;
  int32_t direction;
  BgrColor insideColor;
  BgrColor middleColor;
  BgrColor outsideColor;
  uint8_t reserved[3];
  int32_t rippleScale;
  int32_t waveLength;
  int32_t amplitude;
  int32_t opacity;
};
static_assert(sizeof(FireKeyParams) == 36, "stored in hosts' files as 36 bytes");
static_assert(offsetof(FireKeyParams, insideColor) == 8 &&
              offsetof(FireKeyParams, middleColor) == 11 &&
              offsetof(FireKeyParams, outsideColor) == 14 &&
              offsetof(FireKeyParams, rippleScale) == 20 && offsetof(FireKeyParams, opacity) == 32);

// Non-owning pointers to one record of each kind.
struct FireParamRefs {
  FireGlobalParams* global;
  FireKeyParams* key;
};

}  // namespace lmx
