// The surface stages take a surface's pixels through a lock. These overloads hand them the
// module's lock over a test surface, as the render object does, so the cases read as calls
// with a surface.
#pragma once

#include "module/surface_lock.h"
#include "render/composite.h"
#include "render/pipelines.h"

namespace lmx {

inline HRESULT CompositeFlamesToSurface(const ImageBuffer* keep, const ImageBuffer* flame,
                                        const PixelRect* rect, const FlamePalette* palette,
                                        const OpacityTable* opacity, IDirectDrawSurface* surface,
                                        ProgressMeter* meter) {
  SurfacePixelLock pixels(surface);
  return CompositeFlamesToSurface(keep, flame, rect, palette, opacity,
                                  surface ? &pixels : static_cast<PixelLock*>(nullptr), meter);
}

inline HRESULT ScaleMaskBySurfaceBrightness(IDirectDrawSurface* surface, const ImageBuffer* mask,
                                            const PixelRect* rect) {
  SurfacePixelLock pixels(surface);
  return ScaleMaskBySurfaceBrightness(surface ? &pixels : static_cast<PixelLock*>(nullptr), mask,
                                      rect);
}

inline HRESULT RenderSurfaceBurn(const ImageBuffer* source, const PixelRect* rect,
                                 const FireParamRefs* params, int32_t quality, FramePosition frame,
                                 IDirectDrawSurface* surface, ProgressHost* host) {
  SurfacePixelLock pixels(surface);
  return RenderSurfaceBurn(source, rect, params, quality, frame,
                           surface ? &pixels : static_cast<PixelLock*>(nullptr), host);
}

}  // namespace lmx
