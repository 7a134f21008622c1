// A DirectDraw-like surface over memory it owns: the stand-in for the surfaces a host hands
// to BurnSurface. Tests use the concrete class to inject failures and to inspect how the
// surface was locked.
#pragma once

#include "platform/ddraw.h"
#include "platform/memory.h"

extern const IID IID_IDirectDrawSurface;

#ifndef _WIN32
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_SURFACEBUSY = MakeHresult(0x887601C2u);
constexpr HRESULT DDERR_NOTLOCKED = MakeHresult(0x887600E6u);
constexpr HRESULT DDERR_INVALIDRECT = MakeHresult(0x88760096u);
#endif

// The pixel format of a memory surface, as GetSurfaceDesc reports it.
struct MemorySurfaceFormat {
  DWORD flags;     // DDPF_RGB or DDPF_PALETTEINDEXED8, possibly with DDPF_ALPHAPIXELS
  DWORD bitCount;  // bits per pixel
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;

  static MemorySurfaceFormat X8R8G8B8() { return {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0}; }
  static MemorySurfaceFormat R8G8B8() { return {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0}; }
  static MemorySurfaceFormat R5G6B5() { return {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0}; }
  static MemorySurfaceFormat X1R5G5B5() { return {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0}; }
  static MemorySurfaceFormat Palettized8() { return {DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0}; }
};

enum class SurfaceCall { kGetSurfaceDesc, kLock, kUnlock };

class MemorySurface final : public DirectDrawSurfaceBase, public SeamAllocated {
 public:
  // IUnknown: IID_IUnknown and IID_IDirectDrawSurface.
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // `desc` must carry dwSize = sizeof(DDSURFACEDESC). lpSurface is reported only by Lock.
  STDMETHOD(GetSurfaceDesc)(DDSURFACEDESC* desc) override;
  // One lock at a time; `rect`, when given, must lie inside the surface.
  STDMETHOD(Lock)(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event) override;
  STDMETHOD(Unlock)(void* surfaceData) override;

  // Pixel memory: height rows of pitch bytes, zero at creation.
  uint8_t* Pixels() const { return pixels_; }
  LONG Pitch() const { return pitch_; }
  DWORD Width() const { return width_; }
  DWORD Height() const { return height_; }
  const MemorySurfaceFormat& Format() const { return format_; }
  SIZE_T ByteSize() const { return static_cast<SIZE_T>(pitch_) * height_; }

  // The nth call of that kind from now (1 = the next one) fails with `result` and does
  // nothing else; 0 switches the injection off.
  void FailCall(SurfaceCall call, HRESULT result, int nth = 1);

  // What callers did: calls made (failed ones included), locks held now, and the flags and
  // requested description flags of the most recent calls.
  int getDescCalls = 0;
  int lockCalls = 0;
  int unlockCalls = 0;
  int locksHeld = 0;
  static constexpr int kFlagHistory = 8;
  DWORD lockFlags[kFlagHistory] = {};  // flags of lock calls 1..8
  DWORD lastDescFlags = 0;             // dwFlags the last GetSurfaceDesc caller asked for
  DWORD lastDescSize = 0;              // dwSize the last GetSurfaceDesc caller passed

 private:
  friend HRESULT CreateMemorySurface(const MemorySurfaceFormat&, DWORD, DWORD, LONG,
                                     MemorySurface**);
  MemorySurface() = default;
  ~MemorySurface();
  void Describe(DDSURFACEDESC* desc) const;
  bool Injected(SurfaceCall call, HRESULT* result);

  volatile LONG refCount_ = 1;
  MemorySurfaceFormat format_{};
  DWORD width_ = 0;
  DWORD height_ = 0;
  LONG pitch_ = 0;
  uint8_t* pixels_ = nullptr;
  struct Fault {
    HRESULT result = S_OK;
    int countdown = 0;
  } faults_[3];
};

// A surface of width x height pixels in `format`. `pitch` 0 takes the row size rounded up to
// 4 bytes; otherwise it must be at least the row size. The surface starts with one reference.
HRESULT CreateMemorySurface(const MemorySurfaceFormat& format, DWORD width, DWORD height,
                            LONG pitch, MemorySurface** out);
HRESULT CreateMemorySurface(const MemorySurfaceFormat& format, DWORD width, DWORD height,
                            LONG pitch, IDirectDrawSurface** out);
