#include "host/host_surface.h"

namespace lmx::host {

HRESULT ReadHostSurface(IDirectDrawSurface* surface, SurfaceLayout layout, Picture* picture) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr);
  if (FAILED(hr)) return hr;
  *picture = UnpackSurfacePixels(static_cast<const uint8_t*>(desc.lpSurface), desc.lPitch,
                                 static_cast<int32_t>(desc.dwWidth),
                                 static_cast<int32_t>(desc.dwHeight), layout);
  return surface->Unlock(desc.lpSurface);
}

}  // namespace lmx::host
