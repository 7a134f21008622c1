// A host's surface lent to the render stages as locked pixels.
#pragma once

#include "platform/ddraw.h"
#include "render/locked_pixels.h"

namespace lmx {

// Borrows the surface for its own lifetime; one lock at a time.
class SurfacePixelLock final : public PixelLock {
 public:
  explicit SurfacePixelLock(IDirectDrawSurface* surface) : surface_(surface) {}

  // Describes the surface, checks its pixel format, then locks it for `access`.
  HRESULT Lock(PixelAccess access, const site::SurfaceSites& sites, LockedPixels* pixels) override;
  void Unlock() override;

  IDirectDrawSurface* surface() const { return surface_; }

 private:
  IDirectDrawSurface* surface_;
};

}  // namespace lmx
