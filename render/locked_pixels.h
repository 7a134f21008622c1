// A surface as the pure computation sees it: its pixels while they are locked. Getting at them
// (describing, checking and locking a host's surface) is the caller's business; a stage asks
// for the pixels when it starts and gives them back when it is done.
#pragma once

#include <cstdint>

#include "imaging/report_sites.h"
#include "platform/wintypes.h"

namespace lmx {

// Rows of `width` pixels of `bitsPerPixel` (16, 24 or 32), little-endian, with the channels
// where the masks say; bits outside the masks belong to the surface and are kept.
struct LockedPixels {
  uint8_t* first = nullptr;  // the first pixel of row 0
  int64_t pitch = 0;         // bytes from one row to the next; negative for bottom-up rows
  int64_t width = 0;
  int64_t height = 0;
  int32_t bitsPerPixel = 0;
  uint32_t blueMask = 0;
  uint32_t greenMask = 0;
  uint32_t redMask = 0;
};

enum class PixelAccess { kRead, kWrite };

// Lends a surface's pixels. Lock either succeeds, and the pixels stay valid until Unlock, or
// fails having reported the failure at `sites` and lent nothing. A surface that is not RGB, or
// not 16 to 32 bits in whole bytes, fails with DDERR_INVALIDSURFACETYPE.
class PixelLock {
 public:
  virtual HRESULT Lock(PixelAccess access, const site::SurfaceSites& sites,
                       LockedPixels* pixels) = 0;
  virtual void Unlock() = 0;

 protected:
  ~PixelLock() = default;
};

}  // namespace lmx
