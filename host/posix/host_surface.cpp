#include "host/host_surface.h"

#include "platform/surface.h"

namespace lmx::host {

HRESULT CreateHostSurface(SurfaceLayout layout, int32_t width, int32_t height,
                          IDirectDrawSurface** surface) {
  return CreateMemorySurface(SurfaceFormatOf(layout), static_cast<DWORD>(width),
                             static_cast<DWORD>(height), 0, surface);
}

}  // namespace lmx::host
