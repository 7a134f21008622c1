// The last stage of each pipeline: the flames blended into the target, and the brightness
// scan of a surface. The work covers the keep mask plane; `rect` (or the origin when null)
// places it in the target. Pixels that fall outside the target are skipped.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"
#include "render/locked_pixels.h"
#include "render/palette.h"

namespace lmx {

// Index of the lowest set bit, 0 for 0.
int32_t LowestSetBit(uint32_t mask);
// 8 minus the bit length of the low byte; 8 when the low byte is 0.
int32_t ChannelBitsLost(uint32_t value);

// Report sites 3/1491, 3/1497, 3/1504. Surfaces that are not RGB, or not 16 to 32 bits in
// whole bytes, give DDERR_INVALIDSURFACETYPE untouched.
HRESULT CompositeFlamesToSurface(const ImageBuffer* keep, const ImageBuffer* flame,
                                 const PixelRect* rect, const FlamePalette* palette,
                                 const OpacityTable* opacity, PixelLock* surface,
                                 ProgressMeter* meter);
// Report sites 3/1815, 3/1821, 3/1828. Scaled values saturate at 255.
HRESULT ScaleMaskBySurfaceBrightness(PixelLock* surface, const ImageBuffer* mask,
                                     const PixelRect* rect);

// A 24- or 32-bit target; a fourth byte is never touched.
HRESULT CompositeFlamesToImage(const ImageBuffer* keep, const ImageBuffer* flame,
                               const PixelRect* rect, const FlamePalette* palette,
                               const OpacityTable* opacity, const ImageBuffer* target,
                               ProgressMeter* meter);
// The coverage of title and flames, written into `keep`.
HRESULT CompositeFlameCoverage(const ImageBuffer* title, const ImageBuffer* opacity,
                               const ImageBuffer* keep, ProgressMeter* meter);
// The flames laid over a 32-bit image by the over operator, colour and alpha.
HRESULT CompositeFlamesRgba(const ImageBuffer* keep, const ImageBuffer* flame,
                            const ImageBuffer* title, const ImageBuffer* image,
                            const PixelRect* rect, const FlamePalette* palette,
                            const OpacityTable* opacity, ProgressMeter* meter);

}  // namespace lmx
