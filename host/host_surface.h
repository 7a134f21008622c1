// The surfaces the host hands to BurnSurface: on Linux the platform's memory surface, on
// Windows a DirectDraw system-memory surface, both of the layout's pixel format and cleared
// to zero.
#pragma once

#include "host/surface_packing.h"
#include "platform/ddraw.h"

namespace lmx::host {

HRESULT CreateHostSurface(SurfaceLayout layout, int32_t width, int32_t height,
                          IDirectDrawSurface** surface);

// The surface's pixels unpacked, read through its own lock.
HRESULT ReadHostSurface(IDirectDrawSurface* surface, SurfaceLayout layout, Picture* picture);

}  // namespace lmx::host
