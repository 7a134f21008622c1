// The reference host's objects: real implementations of every host interface the effect
// calls. All of them live on the thread that drives the effect (apartment model). The
// long-lived ones are owned by the host and only counted; images and progress objects that
// the effect asks for are deleted by their last Release.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "abi/interfaces.h"
#include "console/interrupt.h"
#include "console/progress_display.h"
#include "host/surface_packing.h"
#include "media/picture.h"
#include "platform/surface.h"

namespace lmx::host {

class HostImage final : public IHostImage {
 public:
  HostImage() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetBuffer)(ImageBuffer** buffer) override;

  bool IsEmpty() const { return picture_.Empty(); }
  // Replaces the pixels; the descriptor follows.
  void Assign(Picture picture);
  const Picture& picture() const { return picture_; }
  Picture& picture() { return picture_; }

 private:
  ~HostImage() = default;
  volatile LONG refs_ = 1;
  Picture picture_;
  ImageBuffer buffer_{};
};

class HostProgress final : public IHostProgress {
 public:
  HostProgress(ProgressDisplay* display, int32_t units, bool cancellable);
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Report)(int32_t position, int32_t* cancelFlag) override;

 private:
  ~HostProgress() = default;
  volatile LONG refs_ = 1;
  ProgressDisplay* display_;
  int32_t units_;
  bool cancellable_;
};

// Counts references of host-owned objects without ever deleting them.
#define LMX_HOST_OWNED_UNKNOWN                                                  \
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;                \
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); } \
  STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&refs_); }

class HostContext final : public IHostContext {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(CreateImage)(IHostImage** image) override;
  STDMETHOD(GetQuality)(int32_t* quality) override;
  STDMETHOD(GetColorQuality)(int32_t* quality) override;
  STDMETHOD(CreateProgress)
  (IHostProgress** progress, int32_t units, int32_t cancellable, int32_t reserved) override;
  STDMETHOD(ShowRangeError)
  (HWND panel, int32_t controlId, int32_t min, int32_t max, int32_t value) override;
  STDMETHOD(ShowMessage)
  (const WCHAR* text, uint32_t iconFlags, int32_t sourceId, int32_t sourceLine) override;

  int32_t quality = 3;
  ProgressDisplay* display = nullptr;  // none: progress objects report nowhere
  int messagesShown = 0;

 private:
  volatile LONG refs_ = 1;
};

class ClipInfo final : public IClipInfo {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetFrameSize)(FrameDescription** frame) override;
  STDMETHOD(GetCurrentFrame)(int32_t* frame) override;
  STDMETHOD(GetFrameCount)(int32_t* count) override;

  void SetFrameSize(int32_t width, int32_t height);
  int32_t currentFrame = 0;
  int32_t frameCount = 1;

 private:
  volatile LONG refs_ = 1;
  FrameDescription description_{};
};

// A block of bytes that SetSize really reallocates, so the block can move.
class ParamBlockHolder final : public IParamBlockHolder {
 public:
  ParamBlockHolder();
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetBlock)(ParamBlock** block) override;
  STDMETHOD(GetSize)(uint32_t* size) override;
  STDMETHOD(SetSize)(uint32_t size) override;

  // The payload at the block's own dataOffset, with the bytes available behind it; null when
  // the header points outside the block.
  uint8_t* Payload(uint32_t* available);
  void CopyFrom(const ParamBlockHolder& other) { bytes_ = other.bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  volatile LONG refs_ = 1;
  std::vector<uint8_t> bytes_;
};

// The parameter blocks of effect instances: one global block and key frames per instance,
// and the block of the frame being rendered, which the effect interpolates between keys.
class ParamStore final : public IParamStore {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetBlocks)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(BeginEdit)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(EndEdit)
  (int32_t instanceId, IParamBlockHolder* global, IParamBlockHolder* key) override;

  // Creates the instance's global block and its key frame 0 from the effect's defaults.
  HRESULT AddInstance(int32_t instanceId, IImagePlugin* effect);
  // A key frame at `frame` (created from the defaults if new) for the instance.
  HRESULT KeyAt(int32_t instanceId, int32_t frame, ParamBlockHolder** key);
  ParamBlockHolder* Global(int32_t instanceId);
  std::vector<int32_t> KeyFrames(int32_t instanceId);
  // Picks or interpolates the key block that GetBlocks hands out for `frame`.
  HRESULT PrepareFrame(int32_t instanceId, int32_t frame);

 private:
  struct Instance {
    IImagePlugin* effect = nullptr;
    std::unique_ptr<ParamBlockHolder> global;
    std::map<int32_t, std::unique_ptr<ParamBlockHolder>> keys;
    std::unique_ptr<ParamBlockHolder> between;  // the interpolated block of the frame
    ParamBlockHolder* current = nullptr;
    int32_t currentFrame = 0;
  };
  Instance* Find(int32_t instanceId);
  volatile LONG refs_ = 1;
  std::map<int32_t, Instance> instances_;
};

// The pictures of the frame, in the roles the effect asks for. An empty picture is a role
// the host has nothing for: filling it fails with E_FAIL.
class RenderSource final : public IRenderSource {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(FillSurface)(IDirectDrawSurface* surface) override;
  STDMETHOD(FillColorImage)(IHostImage* image) override;
  STDMETHOD(FillShapeImage)(IHostImage* image) override;
  STDMETHOD(FillRgbaImage)(IHostImage* image) override;
  STDMETHOD(FillBackdropImage)(IHostImage* image) override;
  STDMETHOD(GetTitleRect)(PixelRect* rect) override;

  Picture shape;           // the title's coverage (8 bits, or a picture whose plane is the shape)
  Picture colour;          // the frame's colour picture (24 or 32 bits)
  Picture rgba;            // the title with alpha = coverage (32 bits)
  Picture backdrop;        // what lies behind the title (24 bits)
  Picture surfacePicture;  // what FillSurface packs
  SurfaceLayout surfaceLayout = SurfaceLayout::k32;
  PixelRect titleRect{};

 private:
  volatile LONG refs_ = 1;
};

// The bounding box of the non-zero plane (8-bit values, else the alpha of 32 bits, else the
// first byte); empty at 0,0 when the plane is all zero.
PixelRect PlaneBounds(const Picture& picture);

}  // namespace lmx::host
