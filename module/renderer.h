// The render object: the four burn entry points the host calls for every frame.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "imaging/progress_meter.h"
#include "platform/memory.h"
#include "render/fire_params.h"
#include "render/pipelines.h"

namespace lmx {

// The pipelines the entry points call; replaceable so the entry points can be tested alone.
struct RenderPipelines {
  decltype(&RenderSurfaceBurn) surface;
  decltype(&RenderColorImageBurn) color;
  decltype(&RenderShapeImageBurn) shape;
  decltype(&RenderRgbaImageBurn) rgba;
};
// Installs `table` (null: the real pipelines) and returns the table in use before.
const RenderPipelines* SetRenderPipelines(const RenderPipelines* table);

// Grows `rect` by the flames' reach along their direction and by the ripple margin, for a
// source of width x height. Not clamped; every sum saturates to int32.
void ExpandBurnRect(const FireParamRefs* refs, PixelRect* rect, int32_t width, int32_t height);
// Clamps to 0..width x 0..height; an inverted result becomes empty at its left/top edge.
void ClampBurnRect(PixelRect* rect, int32_t width, int32_t height);

// Apartment thread. Holds no reference on any host object; holds a module lock while it lives.
// Created with one reference, the effect object's.
class CFireRenderer : public IImageRenderer, public SeamAllocated {
 public:
  CFireRenderer();
  CFireRenderer(const CFireRenderer&) = delete;
  CFireRenderer& operator=(const CFireRenderer&) = delete;

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(BurnSurface)(IDirectDrawSurface* surface) override;
  STDMETHOD(BurnColorImage)(IHostImage* image) override;
  STDMETHOD(BurnShapeImage)(IHostImage* image) override;
  STDMETHOD(BurnRgbaImage)(IHostImage* image) override;
  STDMETHOD(FillBackdropImage)(IHostImage* image) override;
  STDMETHOD(GetBurnRect)(PixelRect* rect) override;
  STDMETHOD(GetBurnRectEx)(int32_t ignored, PixelRect* rect) override;

  // The payloads of the host's blocks for the frame.
  virtual HRESULT GetCurrentParams(FireParamRefs* refs);
  virtual ~CFireRenderer();

  // IImagePlugin::SetHostContext and SetRenderSource of the effect object.
  void SetHost(IHostContext* context, IClipInfo* clip, IParamStore* store, int32_t instance);
  void SetRenderSource(IRenderSource* source) { renderSource_ = source; }

  int32_t instanceId() const { return instanceId_; }
  IHostContext* hostContext() const { return hostContext_; }
  IClipInfo* clipInfo() const { return clipInfo_; }
  IRenderSource* renderSource() const { return renderSource_; }
  IParamStore* paramStore() const { return paramStore_; }
  LONG refCount() const { return refCount_; }

 private:
  bool HasHost() const { return hostContext_ && paramStore_ && renderSource_; }
  template <typename Target>
  HRESULT Burn(Target* target, HRESULT (CFireRenderer::*impl)(Target*));
  HRESULT BurnSurfaceImpl(IDirectDrawSurface* surface);
  HRESULT BurnColorImageImpl(IHostImage* image);
  HRESULT BurnShapeImageImpl(IHostImage* image);
  // The colour and the shape burn: the same calls, with the settings of their target.
  struct ImageBurn;
  HRESULT BurnImage(const ImageBurn& burn, IHostImage* image);
  HRESULT BurnRgbaImageImpl(IHostImage* image);
  HRESULT GetBurnRectImpl(PixelRect* rect);

  using RenderSourceFill = HRESULT (STDMETHODCALLTYPE IRenderSource::*)(IHostImage*);
  // Has the render source fill `image` and yields its descriptor, refused (E_INVALIDARG,
  // E_FAIL) unless addressable and of one of `depths` (a mask of kDepth* bits).
  HRESULT FillImage(RenderSourceFill fill, IHostImage* image, unsigned depths,
                    ImageBuffer** buffer);
  // The same for a temporary image created into `slot`.
  HRESULT FillTemporaryImage(RenderSourceFill fill, IHostImage** slot, unsigned depths,
                             ImageBuffer** buffer);
  // The title's rectangle grown by the flame reach and clamped to `on`.
  HRESULT LocateBurnRect(const FireParamRefs& refs, const ImageBuffer& on, PixelRect* rect);
  void RecordFramePosition();

  int32_t instanceId_ = 0;
  IHostContext* hostContext_ = nullptr;
  IClipInfo* clipInfo_ = nullptr;
  IRenderSource* renderSource_ = nullptr;
  IParamStore* paramStore_ = nullptr;
  volatile LONG refCount_ = 1;
  // Temporary host images, each filled and released within one call.
  IHostImage* colorImage_ = nullptr;     // BurnShapeImage
  IHostImage* shapeImage_ = nullptr;     // BurnSurface, BurnColorImage
  IHostImage* backdropImage_ = nullptr;  // BurnRgbaImage
};

}  // namespace lmx
