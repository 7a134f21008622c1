#include "host/session.h"

#include "host/effect_client.h"
#include "host/host_surface.h"

namespace lmx::host {

HostSession::~HostSession() {
  if (plugin_) plugin_->Release();
}

HRESULT HostSession::Open(REFCLSID clsid, const ClipSetup& setup) {
  context_.quality = setup.quality;
  context_.display = setup.display;
  clip_.SetFrameSize(setup.width, setup.height);
  clip_.frameCount = setup.frameCount;
  HRESULT hr = CreateImagePlugin(clsid, &plugin_);
  if (FAILED(hr)) return hr;
  if (!plugin_) return E_POINTER;
  hr = plugin_->SetHostContext(&context_, &clip_, &store_, kInstanceId);
  if (SUCCEEDED(hr)) hr = plugin_->SetRenderSource(&source_);
  if (SUCCEEDED(hr)) hr = plugin_->GetRenderer(&renderer_);
  if (SUCCEEDED(hr) && !renderer_) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = store_.AddInstance(kInstanceId, plugin_);
  return hr;
}

HRESULT HostSession::AddKeyFrame(int32_t frame) {
  ParamBlockHolder* key = nullptr;
  return store_.KeyAt(kInstanceId, frame, &key);
}

HRESULT HostSession::SetParams(const std::vector<ParamValue>& values, int32_t keyFrame) {
  std::vector<ParamBlockHolder*> keys;
  if (keyFrame >= 0) {
    ParamBlockHolder* key = nullptr;
    HRESULT hr = store_.KeyAt(kInstanceId, keyFrame, &key);
    if (FAILED(hr)) return hr;
    keys.push_back(key);
  } else {
    for (int32_t frame : store_.KeyFrames(kInstanceId)) {
      ParamBlockHolder* key = nullptr;
      HRESULT hr = store_.KeyAt(kInstanceId, frame, &key);
      if (FAILED(hr)) return hr;
      keys.push_back(key);
    }
  }
  ParamBlockHolder* global = store_.Global(kInstanceId);
  if (!global) return E_FAIL;
  for (const ParamValue& v : values) {
    if (v.field->record == ParamRecord::kGlobal) {
      uint32_t available = 0;
      uint8_t* payload = global->Payload(&available);
      if (!StoreParam(v, payload, available)) return E_INVALIDARG;
    } else {
      for (ParamBlockHolder* key : keys) {
        uint32_t available = 0;
        uint8_t* payload = key->Payload(&available);
        if (!StoreParam(v, payload, available)) return E_INVALIDARG;
      }
    }
  }
  return S_OK;
}

HRESULT HostSession::Burn(BurnTarget target, int32_t frame, Picture* out) {
  if (!renderer_) return E_FAIL;
  if (!IsSurfaceTarget(target)) {
    auto* image = new HostImage();
    HRESULT hr = BurnImage(target, frame, image);
    if (SUCCEEDED(hr)) *out = image->picture();
    image->Release();
    return hr;
  }
  clip_.currentFrame = frame;
  HRESULT hr = store_.PrepareFrame(kInstanceId, frame);
  if (FAILED(hr)) return hr;
  const SurfaceLayout layout = target == BurnTarget::kSurface32    ? SurfaceLayout::k32
                               : target == BurnTarget::kSurface24  ? SurfaceLayout::k24
                               : target == BurnTarget::kSurface565 ? SurfaceLayout::k565
                                                                   : SurfaceLayout::k555;
  source_.surfaceLayout = layout;
  const Picture& picture = source_.surfacePicture;
  if (picture.Empty()) return E_FAIL;
  IDirectDrawSurface* surface = nullptr;
  hr = CreateHostSurface(layout, picture.width, picture.height, &surface);
  if (FAILED(hr)) return hr;
  hr = renderer_->BurnSurface(surface);
  if (SUCCEEDED(hr)) hr = ReadHostSurface(surface, layout, out);
  surface->Release();
  return hr;
}

HRESULT HostSession::BurnImage(BurnTarget target, int32_t frame, IHostImage* image) {
  if (!renderer_) return E_FAIL;
  if (IsSurfaceTarget(target)) return E_INVALIDARG;
  clip_.currentFrame = frame;
  HRESULT hr = store_.PrepareFrame(kInstanceId, frame);
  if (FAILED(hr)) return hr;
  switch (target) {
    case BurnTarget::kColor:
      return renderer_->BurnColorImage(image);
    case BurnTarget::kShape:
      return renderer_->BurnShapeImage(image);
    default:
      return renderer_->BurnRgbaImage(image);
  }
}

}  // namespace lmx::host
