#include "module/renderer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "flame/exact_constants.h"
#include "module/com_guard.h"
#include "module/module_state.h"
#include "module/param_blocks.h"
#include "module/surface_lock.h"

namespace lmx {

namespace {

// Payloads sit at the host's dataOffset, which need not be aligned.
FireGlobalParams GlobalOf(const FireParamRefs& refs) {
  FireGlobalParams g;
  std::memcpy(&g, refs.global, sizeof g);
  return g;
}

// The module's record as it stands when the pipeline starts: a host callback between the
// recording and the run may have burnt another frame, which the run then follows.
FramePosition RecordedFrame() { return FramePosition{burnFrameIndex, burnFrameCount}; }

const RenderPipelines kRealPipelines = {&RenderSurfaceBurn, &RenderColorImageBurn,
                                        &RenderShapeImageBurn, &RenderRgbaImageBurn};
const RenderPipelines* g_pipelines = &kRealPipelines;

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t ClampedTrunc(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62: far beyond int32, safe for int64
  if (v > kLimit) return static_cast<int64_t>(kLimit);
  if (v < -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}

// The host's progress objects seen as the meter's reporters. A few fixed slots cover the
// meters that can be open at once (entry point and pipeline), so progress costs no allocation.
class HostProgressReporter final : public ProgressReporter {
 public:
  HRESULT Report(int32_t position, int32_t* cancelFlag) override {
    return progress->Report(position, cancelFlag);
  }
  void Release() override {
    IHostProgress* p = progress;
    progress = nullptr;
    p->Release();
  }
  IHostProgress* progress = nullptr;
};

class HostProgress final : public ProgressHost {
 public:
  explicit HostProgress(IHostContext* context) : context_(context) {}
  HostProgress(const HostProgress&) = delete;
  HostProgress& operator=(const HostProgress&) = delete;

  ProgressReporter* CreateProgress(int32_t units, int32_t cancellable, int32_t reserved) override {
    IHostProgress* p = nullptr;
    HRESULT hr = context_->CreateProgress(&p, units, cancellable, reserved);
    // Without a progress object the meter just counts; a failed call hands over nothing.
    if (FAILED(hr) || p == nullptr) return nullptr;
    for (HostProgressReporter& slot : slots_) {
      if (slot.progress == nullptr) {
        slot.progress = p;
        return &slot;
      }
    }
    p->Release();
    return nullptr;
  }

 private:
  IHostContext* context_;
  HostProgressReporter slots_[4];
};

// Releases a temporary image slot on every way out of an entry point.
class TempImage {
 public:
  explicit TempImage(IHostImage** slot) : slot_(slot) {}
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;
  ~TempImage() {
    if (*slot_) {
      IHostImage* image = *slot_;
      *slot_ = nullptr;
      image->Release();
    }
  }

 private:
  IHostImage** slot_;
};

HRESULT CreateTempImage(IHostContext* context, IHostImage** slot) {
  IHostImage* image = nullptr;
  HRESULT hr = context->CreateImage(&image);
  if (FAILED(hr)) return hr;
  if (image == nullptr) return E_FAIL;
  *slot = image;
  return S_OK;
}

HRESULT GetImageBuffer(IHostImage* image, ImageBuffer** buffer) {
  *buffer = nullptr;
  HRESULT hr = image->GetBuffer(buffer);
  if (FAILED(hr)) return hr;
  return *buffer ? S_OK : E_INVALIDARG;
}

constexpr unsigned kDepth8 = 1u << 0;
constexpr unsigned kDepth24 = 1u << 1;
constexpr unsigned kDepth32 = 1u << 2;
constexpr unsigned kSourceDepths = kDepth8 | kDepth24 | kDepth32;

// Host descriptors are outside input: malformed ones are refused before any pipeline runs.
HRESULT CheckImage(const ImageBuffer& image, unsigned depths) {
  if (!IsAddressable(image)) return E_INVALIDARG;
  unsigned depth = image.bitsPerPixel == 8    ? kDepth8
                   : image.bitsPerPixel == 24 ? kDepth24
                   : image.bitsPerPixel == 32 ? kDepth32
                                              : 0u;
  return (depth & depths) ? S_OK : E_FAIL;
}

bool Cancelled(ProgressMeter& meter, int32_t* cancel) {
  meter.Advance(cancel);
  return *cancel != 0;
}

}  // namespace

const RenderPipelines* SetRenderPipelines(const RenderPipelines* table) {
  const RenderPipelines* previous = g_pipelines;
  g_pipelines = table ? table : &kRealPipelines;
  return previous;
}

void ExpandBurnRect(const FireParamRefs* refs, PixelRect* rect, int32_t width, int32_t height) {
  // A copy: a host's dataOffset need not keep the payload aligned.
  FireKeyParams k;
  std::memcpy(&k, refs->key, sizeof k);
  const int64_t reach = FlameReach(width, height, k.strength);
  const double margin = std::ceil(static_cast<double>(static_cast<int64_t>(k.rippleScale) + 1) *
                                  k.amplitude * exact::kRippleAmplitudeScale);
  const int64_t m = Saturate(ClampedTrunc(margin) + 3);
  const int32_t direction = ((k.direction % 360) + 360) % 360;
  const double pi = 4.0 * std::atan(1.0);
  const double theta = direction * pi * exact::kOneOver180;
  const int64_t dx = static_cast<int64_t>(std::cos(theta) * static_cast<double>(reach));
  const int64_t dy = static_cast<int64_t>(std::sin(theta) * static_cast<double>(reach));

  int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  if (dx >= 0) {
    left -= m;
    right += dx + m + 1;
  } else {
    left += dx - m;
    right += m + 1;
  }
  // Upward is positive.
  if (dy >= 0) {
    top -= dy + m;
    bottom += m + 1;
  } else {
    top -= m;
    bottom += m - dy + 1;
  }
  *rect = PixelRect{Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
}

void ClampBurnRect(PixelRect* rect, int32_t width, int32_t height) {
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > width) rect->right = width;
  if (rect->bottom > height) rect->bottom = height;
  if (rect->right < rect->left) rect->right = rect->left;
  if (rect->bottom < rect->top) rect->bottom = rect->top;
}

CFireRenderer::CFireRenderer() { ModuleLock(); }

CFireRenderer::~CFireRenderer() { ModuleUnlock(); }

HRESULT CFireRenderer::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IImageRenderer)) {
    *object = static_cast<IImageRenderer*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CFireRenderer::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount_)); }

ULONG CFireRenderer::Release() {
  LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

void CFireRenderer::SetHost(IHostContext* context, IClipInfo* clip, IParamStore* store,
                            int32_t instance) {
  hostContext_ = context;
  clipInfo_ = clip;
  paramStore_ = store;
  instanceId_ = instance;
}

HRESULT CFireRenderer::GetCurrentParams(FireParamRefs* refs) {
  if (refs == nullptr) return E_POINTER;
  if (paramStore_ == nullptr) return E_FAIL;
  IParamBlockHolder* global = nullptr;
  IParamBlockHolder* key = nullptr;
  HRESULT hr = paramStore_->GetBlocks(instanceId_, &global, &key);
  if (FAILED(hr)) return hr;
  if (global == nullptr || key == nullptr) return E_INVALIDARG;
  uint8_t* globalPayload = nullptr;
  hr = LocatePayload(global, sizeof(FireGlobalParams), &globalPayload);
  if (FAILED(hr)) return hr;
  uint8_t* keyPayload = nullptr;
  hr = LocatePayload(key, sizeof(FireKeyParams), &keyPayload);
  if (FAILED(hr)) return hr;
  refs->global = reinterpret_cast<FireGlobalParams*>(globalPayload);
  refs->key = reinterpret_cast<FireKeyParams*>(keyPayload);
  return S_OK;
}

// The entry points' common door: arguments and set-up checked, no exception let out.
template <typename Target>
HRESULT CFireRenderer::Burn(Target* target, HRESULT (CFireRenderer::*impl)(Target*)) {
  if (target == nullptr) return E_POINTER;
  if (!HasHost()) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ModuleStateMutex());
  return ComGuard([&] { return (this->*impl)(target); });
}

HRESULT CFireRenderer::BurnSurface(IDirectDrawSurface* surface) {
  return Burn(surface, &CFireRenderer::BurnSurfaceImpl);
}

HRESULT CFireRenderer::BurnColorImage(IHostImage* image) {
  return Burn(image, &CFireRenderer::BurnColorImageImpl);
}

HRESULT CFireRenderer::BurnShapeImage(IHostImage* image) {
  return Burn(image, &CFireRenderer::BurnShapeImageImpl);
}

HRESULT CFireRenderer::BurnRgbaImage(IHostImage* image) {
  return Burn(image, &CFireRenderer::BurnRgbaImageImpl);
}

HRESULT CFireRenderer::FillBackdropImage(IHostImage* image) {
  if (image == nullptr) return E_POINTER;
  if (renderSource_ == nullptr) return E_FAIL;
  return ComGuard([&] { return renderSource_->FillBackdropImage(image); });
}

HRESULT CFireRenderer::GetBurnRect(PixelRect* rect) {
  if (rect == nullptr) return E_POINTER;
  // Without the clip there is no frame size to grow on.
  if (!HasHost() || clipInfo_ == nullptr) return E_FAIL;
  std::lock_guard<std::recursive_mutex> lock(ModuleStateMutex());
  return ComGuard([&] { return GetBurnRectImpl(rect); });
}

HRESULT CFireRenderer::GetBurnRectEx(int32_t, PixelRect* rect) { return GetBurnRect(rect); }

HRESULT CFireRenderer::GetBurnRectImpl(PixelRect* rect) {
  FireParamRefs refs{};
  HRESULT hr = GetCurrentParams(&refs);
  if (FAILED(hr)) return hr;
  hr = renderSource_->GetTitleRect(rect);
  if (FAILED(hr)) return hr;
  FrameDescription* frame = nullptr;
  hr = clipInfo_->GetFrameSize(&frame);
  if (FAILED(hr)) return hr;
  if (frame == nullptr) return E_FAIL;
  ExpandBurnRect(&refs, rect, frame->width, frame->height);
  return S_OK;
}

HRESULT CFireRenderer::LocateBurnRect(const FireParamRefs& refs, const ImageBuffer& on,
                                      PixelRect* rect) {
  *rect = PixelRect{};
  HRESULT hr = renderSource_->GetTitleRect(rect);
  if (FAILED(hr)) return hr;
  ExpandBurnRect(&refs, rect, on.width, on.height);
  ClampBurnRect(rect, on.width, on.height);
  return S_OK;
}

void CFireRenderer::RecordFramePosition() {
  // The host's results are ignored: a value it does not write stays as it was.
  if (clipInfo_) {
    clipInfo_->GetFrameCount(&burnFrameCount);
    clipInfo_->GetCurrentFrame(&burnFrameIndex);
  }
}

HRESULT CFireRenderer::BurnSurfaceImpl(IDirectDrawSurface* surface) {
  HostProgress host(hostContext_);
  ProgressMeter meter;
  meter.Open(&host, 0, 3, 1, 1, 0, 0);
  FireParamRefs refs{};
  HRESULT hr = GetCurrentParams(&refs);
  if (FAILED(hr)) return hr;
  int32_t quality = 3;
  hostContext_->GetQuality(&quality);

  TempImage shapeGuard(&shapeImage_);
  ImageBuffer* shape = nullptr;
  hr = FillTemporaryImage(&IRenderSource::FillShapeImage, &shapeImage_, kSourceDepths, &shape);
  if (FAILED(hr)) return hr;
  // The surface render cannot be cancelled.
  meter.Advance(nullptr);
  hr = renderSource_->FillSurface(surface);
  if (FAILED(hr)) return hr;
  meter.Advance(nullptr);

  PixelRect rect;
  hr = LocateBurnRect(refs, *shape, &rect);
  if (FAILED(hr)) return hr;
  if (clipInfo_) {
    RecordFramePosition();
  } else {
    burnFrameCount = 20;
    burnFrameIndex = GlobalOf(refs).seed;
  }
  SurfacePixelLock pixels(surface);
  return g_pipelines->surface(shape, &rect, &refs, quality, RecordedFrame(), &pixels, &host);
}

// Both fill their target, then a picture of the frame into a temporary image, and burn; they
// differ in the quality they ask for, which image is the target and which the title's shape.
struct CFireRenderer::ImageBurn {
  HRESULT (STDMETHODCALLTYPE IHostContext::*quality)(int32_t*);
  RenderSourceFill fillTarget;
  unsigned targetDepths;
  RenderSourceFill fillPicture;
  IHostImage* CFireRenderer::*pictureSlot;
  bool targetIsShape;  // else the picture is the shape and the target the colour image
};

HRESULT CFireRenderer::BurnColorImageImpl(IHostImage* image) {
  static constexpr ImageBurn kColor{
      &IHostContext::GetColorQuality, &IRenderSource::FillColorImage, kDepth24 | kDepth32,
      &IRenderSource::FillShapeImage, &CFireRenderer::shapeImage_,    false};
  return BurnImage(kColor, image);
}

HRESULT CFireRenderer::BurnShapeImageImpl(IHostImage* image) {
  static constexpr ImageBurn kShape{
      &IHostContext::GetQuality,      &IRenderSource::FillShapeImage, kDepth8,
      &IRenderSource::FillColorImage, &CFireRenderer::colorImage_,    true};
  return BurnImage(kShape, image);
}

HRESULT CFireRenderer::BurnImage(const ImageBurn& burn, IHostImage* image) {
  HostProgress host(hostContext_);
  ProgressMeter meter;
  meter.Open(&host, 0, 3, 1, 1, 1, 0);
  FireParamRefs refs{};
  HRESULT hr = GetCurrentParams(&refs);
  if (FAILED(hr)) return hr;
  int32_t quality = 3;
  (hostContext_->*burn.quality)(&quality);

  ImageBuffer* target = nullptr;
  hr = FillImage(burn.fillTarget, image, burn.targetDepths, &target);
  if (FAILED(hr)) return hr;
  int32_t cancel = 0;
  if (Cancelled(meter, &cancel)) return E_ABORT;

  IHostImage** slot = &(this->*burn.pictureSlot);
  TempImage pictureGuard(slot);
  ImageBuffer* picture = nullptr;
  hr = FillTemporaryImage(burn.fillPicture, slot, kSourceDepths, &picture);
  if (FAILED(hr)) return hr;
  if (Cancelled(meter, &cancel)) return E_ABORT;

  PixelRect rect;
  hr = LocateBurnRect(refs, burn.targetIsShape ? *target : *picture, &rect);
  if (FAILED(hr)) return hr;
  RecordFramePosition();
  return burn.targetIsShape
             ? g_pipelines->shape(target, picture, &rect, &refs, quality, RecordedFrame(), &host)
             : g_pipelines->color(picture, &rect, &refs, quality, RecordedFrame(), target, &host);
}

HRESULT CFireRenderer::BurnRgbaImageImpl(IHostImage* image) {
  FireParamRefs refs{};
  HRESULT hr = GetCurrentParams(&refs);
  if (FAILED(hr)) return hr;
  int32_t quality = 3;
  hostContext_->GetQuality(&quality);
  const bool burnInside = GlobalOf(refs).burnInside != 0;

  HostProgress host(hostContext_);
  ProgressMeter meter;
  meter.Open(&host, 0, burnInside ? 3 : 2, 1, 1, 1, 0);
  ImageBuffer* target = nullptr;
  hr = FillImage(&IRenderSource::FillRgbaImage, image, kDepth32, &target);
  if (FAILED(hr)) return hr;
  int32_t cancel = 0;
  if (Cancelled(meter, &cancel)) return E_ABORT;

  PixelRect rect;
  hr = LocateBurnRect(refs, *target, &rect);
  if (FAILED(hr)) return hr;
  RecordFramePosition();

  // The backdrop is only read for the brightness of a title that burns inside.
  TempImage backdropGuard(&backdropImage_);
  ImageBuffer* backdrop = nullptr;
  if (burnInside) {
    hr =
        FillTemporaryImage(&IRenderSource::FillBackdropImage, &backdropImage_, kDepth24, &backdrop);
    if (FAILED(hr)) return hr;
    if (Cancelled(meter, &cancel)) return E_ABORT;
  }
  return g_pipelines->rgba(target, backdrop, &rect, &refs, quality, RecordedFrame(), &host);
}

HRESULT CFireRenderer::FillImage(RenderSourceFill fill, IHostImage* image, unsigned depths,
                                 ImageBuffer** buffer) {
  HRESULT hr = (renderSource_->*fill)(image);
  if (FAILED(hr)) return hr;
  hr = GetImageBuffer(image, buffer);
  if (FAILED(hr)) return hr;
  return CheckImage(**buffer, depths);
}

HRESULT CFireRenderer::FillTemporaryImage(RenderSourceFill fill, IHostImage** slot, unsigned depths,
                                          ImageBuffer** buffer) {
  HRESULT hr = CreateTempImage(hostContext_, slot);
  if (FAILED(hr)) return hr;
  return FillImage(fill, *slot, depths, buffer);
}

}  // namespace lmx
