// The effect's parameter records and the host's parameter blocks that carry them, byte for
// byte. Hosts store these bytes in their project files, so none of these layouts ever change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/guid.h"

namespace lmx {

// Blue, green, red.
struct BgrColor {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
};

// Clip-wide parameters. 12 bytes inside the host's global block.
struct FireGlobalParams {
  int32_t seed;
  int32_t softEdge;
  int32_t burnInside;
};
static_assert(sizeof(FireGlobalParams) == 12, "stored in hosts' files as 12 bytes");

// Key-frame parameters. 36 bytes inside the host's key block.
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

// The 24-byte header every parameter block starts with; the payload is at dataOffset.
struct ParamBlock {
  uint32_t size;
  uint32_t dataOffset;
  GUID classId;
};
static_assert(sizeof(ParamBlock) == 24, "block headers are stored by hosts");

// The two blocks the effect writes.
constexpr uint32_t kGlobalBlockSize = 164;
constexpr uint32_t kGlobalDataOffset = 152;
constexpr uint32_t kKeyBlockSize = 60;
constexpr uint32_t kKeyDataOffset = 24;
// Holders are grown 4 bytes beyond the recorded size; those bytes are never written.
constexpr uint32_t kGlobalHolderSize = 168;
constexpr uint32_t kKeyHolderSize = 64;
// The effect's name in the global block: UTF-16, at most 63 units and a terminator.
constexpr uint32_t kBlockNameOffset = 24;
constexpr int kBlockNameUnits = 64;
static_assert(kBlockNameOffset + kBlockNameUnits * 2 == kGlobalDataOffset);
static_assert(kGlobalDataOffset + sizeof(FireGlobalParams) == kGlobalBlockSize);
static_assert(kKeyDataOffset + sizeof(FireKeyParams) == kKeyBlockSize);

}  // namespace lmx
