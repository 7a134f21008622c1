// How the reference host packs pictures into its own surfaces and reads them back.
#pragma once

#include <cstdint>

#include "media/picture.h"
#include "platform/surface.h"

namespace lmx::host {

// How the host's own surfaces pack their pixels.
enum class SurfaceLayout { k32, k24, k565, k555 };
MemorySurfaceFormat SurfaceFormatOf(SurfaceLayout layout);
// Packs a 24- or 32-bit picture (8 bits are spread to grey) into a locked surface.
void PackSurfacePixels(const Picture& picture, SurfaceLayout layout, uint8_t* bits, LONG pitch,
                       int32_t width, int32_t height);
// Each channel ((pixel AND mask) >> shift) << loss; 32 and 555 keep their alpha.
Picture UnpackSurfacePixels(const uint8_t* bits, LONG pitch, int32_t width, int32_t height,
                            SurfaceLayout layout);

}  // namespace lmx::host
