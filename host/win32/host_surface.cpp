// DirectDraw system-memory surfaces, as a host on Windows hands them to the effect.
#include <cstring>

#include "host/host_surface.h"

namespace lmx::host {

namespace {

// The one DirectDraw object of the process: made on first use and kept, as its surfaces
// hold it.
IDirectDraw* DirectDraw(HRESULT* hr) {
  static IDirectDraw* directDraw = nullptr;
  static HRESULT made = [] {
    HRESULT result = DirectDrawCreate(nullptr, &directDraw, nullptr);
    if (SUCCEEDED(result)) result = directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    return result;
  }();
  *hr = made;
  return SUCCEEDED(made) ? directDraw : nullptr;
}

}  // namespace

HRESULT CreateHostSurface(SurfaceLayout layout, int32_t width, int32_t height,
                          IDirectDrawSurface** surface) {
  if (!surface) return E_POINTER;
  *surface = nullptr;
  HRESULT hr = S_OK;
  IDirectDraw* directDraw = DirectDraw(&hr);
  if (!directDraw) return hr;
  const MemorySurfaceFormat f = SurfaceFormatOf(layout);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
  desc.ddpfPixelFormat.dwFlags = f.flags;
  desc.ddpfPixelFormat.dwRGBBitCount = f.bitCount;
  desc.ddpfPixelFormat.dwRBitMask = f.redMask;
  desc.ddpfPixelFormat.dwGBitMask = f.greenMask;
  desc.ddpfPixelFormat.dwBBitMask = f.blueMask;
  desc.ddpfPixelFormat.dwRGBAlphaBitMask = f.alphaMask;
  IDirectDrawSurface* made = nullptr;
  hr = directDraw->CreateSurface(&desc, &made, nullptr);
  if (FAILED(hr)) return hr;
  // Cleared as the memory surface starts, rows and padding alike.
  DDSURFACEDESC locked{};
  locked.dwSize = sizeof locked;
  hr = made->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (SUCCEEDED(hr)) {
    std::memset(locked.lpSurface, 0, static_cast<size_t>(locked.lPitch) * locked.dwHeight);
    hr = made->Unlock(locked.lpSurface);
  }
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *surface = made;
  return S_OK;
}

}  // namespace lmx::host
