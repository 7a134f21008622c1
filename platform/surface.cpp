#include "platform/surface.h"

#include <cstring>
#include <limits>

const IID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

MemorySurface::~MemorySurface() { HeapRelease(pixels_); }

HRESULT MemorySurface::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDirectDrawSurface) {
    *object = static_cast<IDirectDrawSurface*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MemorySurface::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount_)); }

ULONG MemorySurface::Release() {
  LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

void MemorySurface::FailCall(SurfaceCall call, HRESULT result, int nth) {
  Fault& f = faults_[static_cast<int>(call)];
  f.result = result;
  f.countdown = nth > 0 ? nth : 0;
}

bool MemorySurface::Injected(SurfaceCall call, HRESULT* result) {
  Fault& f = faults_[static_cast<int>(call)];
  if (f.countdown == 0 || --f.countdown != 0) return false;
  *result = f.result;
  return true;
}

void MemorySurface::Describe(DDSURFACEDESC* desc) const {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwHeight = height_;
  desc->dwWidth = width_;
  desc->lPitch = pitch_;
  desc->ddpfPixelFormat.dwSize = sizeof desc->ddpfPixelFormat;
  desc->ddpfPixelFormat.dwFlags = format_.flags;
  desc->ddpfPixelFormat.dwRGBBitCount = format_.bitCount;
  desc->ddpfPixelFormat.dwRBitMask = format_.redMask;
  desc->ddpfPixelFormat.dwGBitMask = format_.greenMask;
  desc->ddpfPixelFormat.dwBBitMask = format_.blueMask;
  desc->ddpfPixelFormat.dwRGBAlphaBitMask = format_.alphaMask;
}

HRESULT MemorySurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
  ++getDescCalls;
  HRESULT injected;
  if (Injected(SurfaceCall::kGetSurfaceDesc, &injected)) return injected;
  if (!desc) return DDERR_INVALIDPARAMS;
  lastDescSize = desc->dwSize;
  lastDescFlags = desc->dwFlags;
  if (desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  Describe(desc);
  return S_OK;
}

HRESULT MemorySurface::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* /*event*/) {
  if (lockCalls < kFlagHistory) lockFlags[lockCalls] = flags;
  ++lockCalls;
  HRESULT injected;
  if (Injected(SurfaceCall::kLock, &injected)) return injected;
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  if (locksHeld > 0) return DDERR_SURFACEBUSY;
  uint8_t* first = pixels_;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom ||
        static_cast<DWORD>(rect->right) > width_ || static_cast<DWORD>(rect->bottom) > height_) {
      return DDERR_INVALIDRECT;
    }
    first += static_cast<SIZE_T>(rect->top) * pitch_ +
             static_cast<SIZE_T>(rect->left) * (format_.bitCount / 8);
  }
  Describe(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = first;
  ++locksHeld;
  return S_OK;
}

HRESULT MemorySurface::Unlock(void* /*surfaceData*/) {
  ++unlockCalls;
  HRESULT injected;
  if (Injected(SurfaceCall::kUnlock, &injected)) return injected;
  if (locksHeld == 0) return DDERR_NOTLOCKED;
  --locksHeld;
  return S_OK;
}

HRESULT CreateMemorySurface(const MemorySurfaceFormat& format, DWORD width, DWORD height,
                            LONG pitch, MemorySurface** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (format.bitCount == 0 || format.bitCount % 8 != 0 || format.bitCount > 64 || pitch < 0) {
    return E_INVALIDARG;
  }
  uint64_t rowBytes = static_cast<uint64_t>(width) * (format.bitCount / 8);
  uint64_t stride = pitch == 0 ? (rowBytes + 3) / 4 * 4 : static_cast<uint64_t>(pitch);
  if (stride < rowBytes || stride > static_cast<uint64_t>(std::numeric_limits<LONG>::max())) {
    return E_INVALIDARG;
  }
  uint64_t bytes = stride * height;
  if (bytes > (uint64_t{1} << 32)) return E_OUTOFMEMORY;

  MemorySurface* surface = new MemorySurface();
  if (!surface) return E_OUTOFMEMORY;
  surface->pixels_ = static_cast<uint8_t*>(HeapAllocate(bytes ? bytes : 1));
  if (!surface->pixels_) {
    surface->Release();
    return E_OUTOFMEMORY;
  }
  std::memset(surface->pixels_, 0, bytes);
  surface->format_ = format;
  surface->width_ = width;
  surface->height_ = height;
  surface->pitch_ = static_cast<LONG>(stride);
  *out = surface;
  return S_OK;
}

HRESULT CreateMemorySurface(const MemorySurfaceFormat& format, DWORD width, DWORD height,
                            LONG pitch, IDirectDrawSurface** out) {
  if (!out) return E_POINTER;
  MemorySurface* surface = nullptr;
  HRESULT hr = CreateMemorySurface(format, width, height, pitch, &surface);
  *out = surface;
  return hr;
}
