/*
 * Turns a DirectDraw surface into a LockedPixels view by describing it, checking its format and
 * locking it. After S_OK the caller owes one Unlock; after a failure the surface is not left
 * locked and the caller's view is unchanged.
 */
#include "module/surface_lock.h"

#include <cstring>

#include "imaging/report_sites.h"

namespace lmx {

namespace {

void ReportSurface(HRESULT hr, const ReportSite& at) {
  ReportError(nullptr, kErrorClassHresult, hr, at.source, at.line);
}

}  // namespace

HRESULT SurfacePixelLock::Lock(PixelAccess access, const site::SurfaceSites& sites,
                               LockedPixels* pixels) {
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  HRESULT hr = surface_->GetSurfaceDesc(&desc);
  if (FAILED(hr)) {
    ReportSurface(hr, sites.describe);
    return hr;
  }
  const DDPIXELFORMAT format = desc.ddpfPixelFormat;
  const DWORD bits = format.dwRGBBitCount;
  // Fewer than 16 bits is palettised; more than 32 or partial bytes cannot be packed.
  if ((format.dwFlags & DDPF_RGB) == 0 || bits < 16 || bits > 32 || bits % 8 != 0) {
    ReportSurface(DDERR_INVALIDSURFACETYPE, sites.type);
    return DDERR_INVALIDSURFACETYPE;
  }
  const DWORD flags =
      DDLOCK_WAIT | (access == PixelAccess::kWrite ? DDLOCK_WRITEONLY : DDLOCK_READONLY);
  // The lock refills the same descriptor, which then supplies pointer, pitch and size; the masks
  // come from the format copied before it.
  hr = surface_->Lock(nullptr, &desc, flags, nullptr);
  if (FAILED(hr)) {
    ReportSurface(hr, sites.lock);
    return hr;
  }
  LockedPixels view;
  view.first = static_cast<uint8_t*>(desc.lpSurface);
  view.pitch = desc.lPitch;
  view.width = desc.dwWidth;
  view.height = desc.dwHeight;
  view.bitsPerPixel = static_cast<int32_t>(bits);
  view.blueMask = format.dwBBitMask;
  view.greenMask = format.dwGBitMask;
  view.redMask = format.dwRBitMask;
  // Rows may run bottom-up with a negative pitch, so its magnitude is compared. 100 pixels of 24
  // bits need 300 bytes: a pitch of -300 passes, 299 does not.
  const int64_t rowBytes = view.width * (view.bitsPerPixel / 8);
  if (view.width > 0 && view.height > 0 &&
      (!view.first || (view.pitch < 0 ? -view.pitch : view.pitch) < rowBytes)) {
    // A lock that yields no addressable rows: nothing can be touched safely.
    surface_->Unlock(nullptr);
    return E_FAIL;
  }
  *pixels = view;
  return S_OK;
}

void SurfacePixelLock::Unlock() { surface_->Unlock(nullptr); }

}  // namespace lmx
