// The DirectDraw surface as the system uses it: description, lock and unlock.
// Slots keep DirectDraw's positions; the ones the system never calls are reserved.
#pragma once

#ifdef _WIN32
#include "platform/win32/ddraw.h"
#else

#include "platform/unknown.h"

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS {
  DWORD dwCaps;
};

// Field order as on Windows; the surface pointer has its native size, so the record is
// larger than the 108 bytes of a 32-bit build and dwSize carries sizeof(DDSURFACEDESC).
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;

constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;

constexpr DWORD DDLOCK_WAIT = 0x00000001;
constexpr DWORD DDLOCK_READONLY = 0x00000010;
constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;

// Apartment thread; the host owns the surface, the system borrows it for one call.
struct IDirectDrawSurface : IUnknown {
  STDMETHOD(Reserved3)() { return E_NOTIMPL; }         // AddAttachedSurface
  STDMETHOD(Reserved4)() { return E_NOTIMPL; }         // AddOverlayDirtyRect
  STDMETHOD(Reserved5)() { return E_NOTIMPL; }         // Blt
  STDMETHOD(Reserved6)() { return E_NOTIMPL; }         // BltBatch
  STDMETHOD(Reserved7)() { return E_NOTIMPL; }         // BltFast
  STDMETHOD(Reserved8)() { return E_NOTIMPL; }         // DeleteAttachedSurface
  STDMETHOD(Reserved9)() { return E_NOTIMPL; }         // EnumAttachedSurfaces
  STDMETHOD(Reserved10)() { return E_NOTIMPL; }        // EnumOverlayZOrders
  STDMETHOD(Reserved11)() { return E_NOTIMPL; }        // Flip
  STDMETHOD(Reserved12)() { return E_NOTIMPL; }        // GetAttachedSurface
  STDMETHOD(Reserved13)() { return E_NOTIMPL; }        // GetBltStatus
  STDMETHOD(Reserved14)() { return E_NOTIMPL; }        // GetCaps
  STDMETHOD(Reserved15)() { return E_NOTIMPL; }        // GetClipper
  STDMETHOD(Reserved16)() { return E_NOTIMPL; }        // GetColorKey
  STDMETHOD(Reserved17)() { return E_NOTIMPL; }        // GetDC
  STDMETHOD(Reserved18)() { return E_NOTIMPL; }        // GetFlipStatus
  STDMETHOD(Reserved19)() { return E_NOTIMPL; }        // GetOverlayPosition
  STDMETHOD(Reserved20)() { return E_NOTIMPL; }        // GetPalette
  STDMETHOD(Reserved21)() { return E_NOTIMPL; }        // GetPixelFormat
  STDMETHOD(GetSurfaceDesc)(DDSURFACEDESC* desc) = 0;  // 22
  STDMETHOD(Reserved23)() { return E_NOTIMPL; }        // Initialize
  STDMETHOD(Reserved24)() { return E_NOTIMPL; }        // IsLost
  STDMETHOD(Lock)(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) = 0;  // 25
  STDMETHOD(Reserved26)() { return E_NOTIMPL; }                                    // ReleaseDC
  STDMETHOD(Reserved27)() { return E_NOTIMPL; }                                    // Restore
  STDMETHOD(Reserved28)() { return E_NOTIMPL; }                                    // SetClipper
  STDMETHOD(Reserved29)() { return E_NOTIMPL; }                                    // SetColorKey
  STDMETHOD(Reserved30)() { return E_NOTIMPL; }  // SetOverlayPosition
  STDMETHOD(Reserved31)() { return E_NOTIMPL; }  // SetPalette
  STDMETHOD(Unlock)(void* surfaceData) = 0;      // 32
};

// Surfaces implemented in this code base derive from this.
using DirectDrawSurfaceBase = IDirectDrawSurface;

#endif  // _WIN32
